// The geometry interface of an indexed mesh definition, asked operation by operation through the interface alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mesh/mesh_geometry_interface.h"
#include "mesh/mesh_load_fixture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// Two chunks: a unit quad of one uv set and no colours drawn with a textured
// material, and a quad twice as large (version 150: two uv sets and colours)
// with face normals, a property and half opacity. Two bones weigh chunk 1:
// "root" names vertex 1 twice and vertex 2 once, "arm" (a quarter turn about
// z below "root") names vertex 1 again, so vertex 1 has three weights. One
// attachment point, turned a quarter about z.
ImFile SmallMesh()
{
    ImFile file;
    file.infoVersion = 103;
    // These two limits are what GetMaxInfluencesPerVertex and GetMaxBonesPerChunk report below.
    file.maxInfluences = 3;
    file.maxBones = 2;
    file.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex"));
    file.chunks[0].material.flag = 1;
    // The path is given under "maps/", yet it is reported missing under the resource's own folder.
    file.chunks[0].material.textures = {{0, "maps/wood.texture", 0.5f}};
    file.chunks.push_back(KorvelTest::QuadChunk("glass.m.notex", 2));
    KorvelTest::ImGeometry& g = file.chunks[1].geometry;
    g.version = 150;
    g.uvSets.push_back({{5, 6}, {7, 8}, {9, 10}, {11, 12}});
    g.colours = {0x11, 0x22, 0x33, 0x44};
    g.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    g.faceNormals = {{0, 0, 1}, {0, 0, -1}};
    file.chunks[1].material.properties = {{"RustAge", "0.5"}, {"Shine", ""}};
    file.chunks[1].material.opacity = 0.5f;
    file.writeInfluences = true;
    file.influences.resize(2);
    file.influences[0].name = "root";
    file.influences[0].position[2] = 3;
    // Vertex 1 appears twice at 0.25 and vertex 2 once at 1.0, all in one entry for chunk 1;
    // copies keep the duplicate, in order.
    file.influences[0].entries = {{1, {{1, 0.25f}, {1, 0.25f}, {2, 1.0f}}}};
    file.influences[1].name = "arm";
    file.influences[1].parent = "root";
    file.influences[1].position[0] = 1;
    // The nine floats of a quarter turn about z, given to both "arm" and the attachment, which
    // therefore report the same quaternion.
    const float quarterTurn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::copy(std::begin(quarterTurn), std::end(quarterTurn), file.influences[1].matrix);
    file.influences[1].entries = {{1, {{1, 0.5f}}}};
    file.writeAttachments = true;
    file.attachments.resize(1);
    file.attachments[0].name = "a.light";
    std::copy(std::begin(quarterTurn), std::end(quarterTurn), file.attachments[0].matrix);
    file.attachments[0].position[0] = 4;
    return file;
}

// Joins floats with spaces, each rounded to four places and printed with %g, so 0.70710678 prints
// as 0.7071 and 2.0 as 2.
std::string Numbers(const float* values, size_t count)
{
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        char number[32];
        // Rounded to 4 places so that a computed quaternion reads exactly.
        snprintf(number, sizeof number, "%s%g", k ? " " : "", std::round(values[k] * 1e4f) / 1e4f + 0.0f);
        text += number;
    }
    return text;
}

// Joins 32-bit words as decimal numbers separated by spaces.
std::string Words(const uint32_t* values, size_t count)
{
    std::string text;
    for (size_t k = 0; k < count; ++k)
        text += (k ? " " : "") + std::to_string(values[k]);
    return text;
}

// A copy answers "-" when it refuses.
template <class T, size_t N>
std::string Copied(bool done, const T (&values)[N], std::string (*show)(const T*, size_t))
{
    return done ? show(values, N) : "-";
}

// Adapters matching the function-pointer signature that Copied takes.
std::string ShowFloats(const float* values, size_t count)
{
    return Numbers(values, count);
}

std::string ShowWords(const uint32_t* values, size_t count)
{
    return Words(values, count);
}

// One "slot file value" group per texture, joined by "; ", and empty when there are none.
std::string Textures(const std::vector<TextureDefinition>& textures)
{
    std::string text;
    for (const TextureDefinition& t : textures)
        text += (text.empty() ? "" : "; ") + std::to_string(t.slot) + " " + t.file + " " + Numbers(&t.value, 1);
    return text;
}

// One operation asked through the interface and its answer as text: refusals read "-" and counts
// are decimal.
struct Row {
    const char* operation;
    std::function<std::string(const MeshGeometryInterface&)> ask;
    std::string expected;
};

}  // namespace

TEST(MeshGeometryInterfaceTest, EveryOperationAnswersFromTheLoadedDefinition)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(SmallMesh()), MeshOk);
    // Loading with no source leaves the texture unloaded, so it is listed among the missing
    // textures.
    load.definition->LoadTextures(nullptr);  // wood.texture cannot load
    // From here only the interface reference is used, so no row can reach the definition any other
    // way.
    const MeshGeometryInterface& mesh = *load.definition;
    // The display's default vertex colour, needed for the last check.
    const uint32_t white = load.display.GetDefaultVertexColour();

    // Out-of-range chunk, material, influence or attachment indices answer 0, an empty string or a
    // refused copy; an out-of-range influence entry gives chunk index 0. Material names come back
    // prefixed with the resource's folder between asterisks.
    const Row rows[] = {
        {"GetChunkCount", [](auto& m) { return std::to_string(m.GetChunkCount()); }, "2"},
        {"GetInfluenceCount", [](auto& m) { return std::to_string(m.GetInfluenceCount()); }, "2"},
        {"GetAttachmentCount", [](auto& m) { return std::to_string(m.GetAttachmentCount()); }, "1"},
        {"GetChunkVertexCount 1", [](auto& m) { return std::to_string(m.GetChunkVertexCount(1)); }, "4"},
        {"GetChunkVertexCount 2", [](auto& m) { return std::to_string(m.GetChunkVertexCount(2)); }, "0"},
        {"GetChunkVertexCount -1", [](auto& m) { return std::to_string(m.GetChunkVertexCount(-1)); }, "0"},
        {"GetMaxInfluencesPerVertex", [](auto& m) { return std::to_string(m.GetMaxInfluencesPerVertex()); }, "3"},
        {"GetMaxBonesPerChunk", [](auto& m) { return std::to_string(m.GetMaxBonesPerChunk()); }, "2"},
        {"GetChunkIndexCount 0", [](auto& m) { return std::to_string(m.GetChunkIndexCount(0)); }, "6"},
        {"GetChunkIndexCount 2", [](auto& m) { return std::to_string(m.GetChunkIndexCount(2)); }, "0"},
        {"GetChunkFaceNormalCount 0", [](auto& m) { return std::to_string(m.GetChunkFaceNormalCount(0)); }, "0"},
        {"GetChunkFaceNormalCount 1", [](auto& m) { return std::to_string(m.GetChunkFaceNormalCount(1)); }, "2"},
        {"GetChunkTexCoordSetCount 0", [](auto& m) { return std::to_string(m.GetChunkTexCoordSetCount(0)); }, "1"},
        {"GetChunkTexCoordSetCount 1", [](auto& m) { return std::to_string(m.GetChunkTexCoordSetCount(1)); }, "2"},
        {"GetChunkTexCoordSetCount 2", [](auto& m) { return std::to_string(m.GetChunkTexCoordSetCount(2)); }, "0"},
        // Vertex 1 of chunk 1 is named twice by "root" and once by "arm".
        {"GetChunkMaxVertexInfluences 1", [](auto& m) { return std::to_string(m.GetChunkMaxVertexInfluences(1)); },
         "3"},
        {"GetChunkMaxVertexInfluences 0", [](auto& m) { return std::to_string(m.GetChunkMaxVertexInfluences(0)); },
         "0"},
        {"GetChunkMaxVertexInfluences 2", [](auto& m) { return std::to_string(m.GetChunkMaxVertexInfluences(2)); },
         "0"},
        // A stride of four floats: the fourth of each vertex stays as it was.
        {"CopyChunkPositions 1",
         [](auto& m) {
             // Chunk 1 is the quad of side 2, so its positions run (0,0,0), (2,0,0), (2,2,0),
             // (0,2,0); the -1 fill shows the fourth float of each 16-byte stride untouched.
             float to[16];
             std::fill(std::begin(to), std::end(to), -1.0f);
             return Copied(m.CopyChunkPositions(1, 16, to), to, ShowFloats);
         },
         "0 0 0 -1 2 0 0 -1 2 2 0 -1 0 2 0 -1"},
        {"CopyChunkPositions 2",
         [](auto& m) {
             // There is no chunk 2, so the copy refuses and the zeroed buffer is never shown.
             float to[4] = {};
             return Copied(m.CopyChunkPositions(2, 16, to), to, ShowFloats);
         },
         "-"},
        {"CopyChunkTexCoords 1 set 1",
         [](auto& m) {
             // The second uv set added in SmallMesh, copied at a stride of 8 bytes, two floats per
             // vertex.
             float to[8];
             return Copied(m.CopyChunkTexCoords(1, 1, 8, to), to, ShowFloats);
         },
         "5 6 7 8 9 10 11 12"},
        {"CopyChunkTexCoords 0 set 0",
         [](auto& m) {
             // Chunk 0's only uv set: (0,0), (1,0), (1,1), (0,1).
             float to[8];
             return Copied(m.CopyChunkTexCoords(0, 0, 8, to), to, ShowFloats);
         },
         "0 0 1 0 1 1 0 1"},
        {"CopyChunkTexCoords 0 set 1 (absent)",
         [](auto& m) {
             // Chunk 0 has a single uv set, so set 1 is refused.
             float to[8] = {};
             return Copied(m.CopyChunkTexCoords(0, 1, 8, to), to, ShowFloats);
         },
         "-"},
        {"CopyChunkIndices 1",
         [](auto& m) {
             uint16_t to[6];
             // Chunk 1's two triangles come back as 0 1 2 and 0 2 3.
             if (!m.CopyChunkIndices(1, to))
                 return std::string("-");
             // Widened to 32-bit words so that the Words helper can print them.
             uint32_t words[6];
             std::copy(std::begin(to), std::end(to), words);
             return Words(words, 6);
         },
         "0 1 2 0 2 3"},
        {"CopyChunkIndices 2",
         [](auto& m) {
             uint16_t to[6];
             // Chunk 2 does not exist, so the copy refuses.
             return std::string(m.CopyChunkIndices(2, to) ? "copied" : "-");
         },
         "-"},
        {"CopyChunkNormals 1",
         [](auto& m) {
             // The four normals given to chunk 1, in file order, at three floats per vertex.
             float to[12];
             return Copied(m.CopyChunkNormals(1, 12, to), to, ShowFloats);
         },
         "0 0 1 0 1 0 1 0 0 0 0 -1"},
        // The file's colours where the chunk keeps item 2.
        {"CopyChunkColours 1 first",
         [](auto& m) {
             // The file colours 0x11, 0x22, 0x33 and 0x44 print as 17, 34, 51 and 68.
             uint32_t to[4];
             return Copied(m.CopyChunkColours(1, false, 0xAB, 4, to), to, ShowWords);
         },
         "17 34 51 68"},
        // No second colour: every vertex takes the default asked for.
        {"CopyChunkColours 1 second",
         [](auto& m) {
             // 0xAB prints as 171.
             uint32_t to[4];
             return Copied(m.CopyChunkColours(1, true, 0xAB, 4, to), to, ShowWords);
         },
         "171 171 171 171"},
        // A stride of two words: the default lands on every other one.
        {"CopyChunkColours 0 second, stride 8",
         [](auto& m) {
             uint32_t to[8] = {};
             return Copied(m.CopyChunkColours(0, true, 7, 8, to), to, ShowWords);
         },
         "7 0 7 0 7 0 7 0"},
        {"CopyChunkColours 2",
         [](auto& m) {
             uint32_t to[4] = {};
             return Copied(m.CopyChunkColours(2, false, 7, 4, to), to, ShowWords);
         },
         "-"},
        {"CopyChunkFaceNormals 1",
         [](auto& m) {
             // One face normal per triangle of chunk 1, as given.
             float to[6];
             return Copied(m.CopyChunkFaceNormals(1, to), to, ShowFloats);
         },
         "0 0 1 0 0 -1"},
        {"CopyChunkFaceNormals 0 (none stored)",
         [](auto& m) {
             // Chunk 0 stores no face normals, so the copy refuses although the chunk has faces.
             float to[6] = {};
             return Copied(m.CopyChunkFaceNormals(0, to), to, ShowFloats);
         },
         "-"},
        {"GetMaterialName 0", [](auto& m) { return m.GetMaterialName(0); }, "*assets/shed*body.m.onetex"},
        {"GetMaterialName 2", [](auto& m) { return m.GetMaterialName(2); }, ""},
        {"GetMaterialTextures 1", [](auto& m) { return Textures(m.GetMaterialTextures(1)); }, ""},
        {"GetMaterialFlag 0", [](auto& m) { return std::to_string(m.GetMaterialFlag(0)); }, "1"},
        {"GetMaterialFlag 1", [](auto& m) { return std::to_string(m.GetMaterialFlag(1)); }, "0"},
        {"GetMaterialOpacity 1",
         [](auto& m) {
             // The 0.5 opacity set on chunk 1's material.
             float opacity = m.GetMaterialOpacity(1);
             return Numbers(&opacity, 1);
         },
         "0.5"},
        {"GetDisplayMaterial 1 diffuse and power",
         [](auto& m) {
             Zel::DisplayMaterial colours;
             // A refusal reads "-"; otherwise only the first three diffuse components and the
             // power are compared.
             if (!m.GetDisplayMaterial(1, colours))
                 return std::string("-");
             return Numbers(colours.diffuse, 3) + " / " + Numbers(&colours.power, 1);
         },
         "0.8 0.8 0.8 / 20"},
        {"GetDisplayMaterial 2",
         [](auto& m) {
             Zel::DisplayMaterial colours;
             // There is no material 2, so nothing is copied.
             return std::string(m.GetDisplayMaterial(2, colours) ? "copied" : "-");
         },
         "-"},
        {"GetMaterialPropertyCount 1", [](auto& m) { return std::to_string(m.GetMaterialPropertyCount(1)); }, "2"},
        {"GetMaterialPropertyCount 0", [](auto& m) { return std::to_string(m.GetMaterialPropertyCount(0)); }, "0"},
        {"GetMaterialProperty 1 0 name", [](auto& m) { return m.GetMaterialProperty(1, 0, false); }, "RustAge"},
        {"GetMaterialProperty 1 0 value", [](auto& m) { return m.GetMaterialProperty(1, 0, true); }, "0.5"},
        {"GetMaterialProperty 1 1 empty value", [](auto& m) { return m.GetMaterialProperty(1, 1, true); }, ""},
        {"GetMaterialProperty 1 2", [](auto& m) { return m.GetMaterialProperty(1, 2, false); }, ""},
        {"GetMissingTextures", [](auto& m) { return Textures(m.GetMissingTextures()); },
         "0 assets/shed/wood.texture 0.5"},
        {"GetInfluenceName 1", [](auto& m) { return m.GetInfluenceName(1); }, "arm"},
        {"GetInfluenceName 2", [](auto& m) { return m.GetInfluenceName(2); }, ""},
        {"GetInfluenceParentName 1", [](auto& m) { return m.GetInfluenceParentName(1); }, "root"},
        {"GetInfluenceParentName 0", [](auto& m) { return m.GetInfluenceParentName(0); }, ""},
        {"GetInfluencePosition 0",
         [](auto& m) {
             // root's position was set to (0, 0, 3).
             float to[3];
             return Copied(m.GetInfluencePosition(0, to), to, ShowFloats);
         },
         "0 0 3"},
        // A quarter turn about z: (0, 0, sin 45, cos 45).
        {"GetInfluenceOrientation 1",
         [](auto& m) {
             float to[4];
             return Copied(m.GetInfluenceOrientation(1, to), to, ShowFloats);
         },
         "0 0 0.7071 0.7071"},
        {"GetInfluenceOrientation 2",
         [](auto& m) {
             // There is no influence 2, so the copy refuses.
             float to[4];
             return Copied(m.GetInfluenceOrientation(2, to), to, ShowFloats);
         },
         "-"},
        {"GetInfluenceChunkCount 0", [](auto& m) { return std::to_string(m.GetInfluenceChunkCount(0)); }, "1"},
        {"GetInfluenceChunkIndex 0 0", [](auto& m) { return std::to_string(m.GetInfluenceChunkIndex(0, 0)); }, "1"},
        {"GetInfluenceChunkIndex 0 1", [](auto& m) { return std::to_string(m.GetInfluenceChunkIndex(0, 1)); }, "0"},
        {"GetInfluenceWeightCount 0 0", [](auto& m) { return std::to_string(m.GetInfluenceWeightCount(0, 0)); }, "3"},
        {"GetInfluenceWeightCount 1 1", [](auto& m) { return std::to_string(m.GetInfluenceWeightCount(1, 1)); }, "0"},
        {"CopyInfluenceWeights 0 0",
         [](auto& m) {
             // root's one entry gives back its three weights in file order, the repeated vertex 1
             // included.
             InfluenceWeight to[3];
             if (!m.CopyInfluenceWeights(0, 0, to))
                 return std::string("-");
             std::string text;
             for (const InfluenceWeight& w : to)
                 text += (text.empty() ? "" : ", ") + std::to_string(w.vertex) + " " + Numbers(&w.weight, 1);
             return text;
         },
         "1 0.25, 1 0.25, 2 1"},
        {"CopyInfluenceWeights 0 1",
         [](auto& m) {
             InfluenceWeight to[1];
             // root has a single chunk entry, so entry 1 is refused.
             return std::string(m.CopyInfluenceWeights(0, 1, to) ? "copied" : "-");
         },
         "-"},
        {"GetAttachmentName 0", [](auto& m) { return m.GetAttachmentName(0); }, "a.light"},
        {"GetAttachmentName 1", [](auto& m) { return m.GetAttachmentName(1); }, ""},
        {"GetAttachmentOrientation 0",
         [](auto& m) {
             // The same quarter turn as arm's, so the same quaternion.
             float to[4];
             return Copied(m.GetAttachmentOrientation(0, to), to, ShowFloats);
         },
         "0 0 0.7071 0.7071"},
        {"GetAttachmentPosition 0",
         [](auto& m) {
             float to[3];
             // The attachment's position was set to x = 4.
             return Copied(m.GetAttachmentPosition(0, to), to, ShowFloats);
         },
         "4 0 0"},
        {"GetAttachmentPosition 1",
         [](auto& m) {
             float to[3];
             // There is no attachment 1, so the copy refuses.
             return Copied(m.GetAttachmentPosition(1, to), to, ShowFloats);
         },
         "-"},
    };
    // Every row runs and names its operation on a mismatch, so one failure does not hide the
    // others.
    for (const Row& row : rows)
        EXPECT_EQ(row.ask(mesh), row.expected) << row.operation;

    // Chunk 0 keeps item 2 only when its material's chunks have it; where it
    // does, every vertex holds the display's default colour from the load.
    uint32_t colours[4];
    ASSERT_TRUE(mesh.CopyChunkColours(0, false, 0xAB, 4, colours));
    // Which answer holds depends on whether the loaded chunk kept the colour item, so it is read
    // from the chunk rather than fixed: the load's default colour if kept, otherwise the 0xAB
    // asked for.
    const uint32_t expected = load.definition->GetChunk(0)->HasItem(Zel::ItemColour) ? white : 0xABu;
    for (uint32_t colour : colours)
        EXPECT_EQ(colour, expected);
}
