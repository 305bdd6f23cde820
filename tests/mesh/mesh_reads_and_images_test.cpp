// The definition's read-only geometry interface, and the instance's projected vertices, texture images and face materials.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "mesh/indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/lm_writer.h"
#include "mesh/mesh_load_fixture.h"
#include "support/temp_folder.h"
#include "zel/bitmap.h"
#include "zel/material_texture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// A unit quad and a quad twice as large with colours and two uv sets; the
// bone "root" weighs vertex 1 of chunk 1 twice.
ImFile Content()
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    file.chunks.push_back(KorvelTest::QuadChunk("glass.m.notex", 2));
    KorvelTest::ImGeometry& g = file.chunks[1].geometry;
    g.version = 150;  // uv sets and colours
    // This second uv set gives chunk 1's vertex 3 the pair (11, 12), which the copy below reads
    // back.
    g.uvSets.push_back({{5, 6}, {7, 8}, {9, 10}, {11, 12}});
    // One packed colour per vertex, read back as 1 to 4. No second colour set is written.
    g.colours = {1, 2, 3, 4};
    g.faceNormals = {{0, 0, 1}, {0, 0, -1}};
    file.chunks[1].material.properties = {{"RustAge", "0.5"}};
    file.chunks[1].material.opacity = 0.5f;
    file.writeInfluences = true;
    file.influences.resize(1);
    file.influences[0].name = "root";
    file.influences[0].position[2] = 3;
    // Chunk 1's entries weigh vertex 1 twice (0.25 and 0.75) and vertex 2 once, so that chunk's
    // maximum is two influences per vertex.
    file.influences[0].entries = {{1, {{1, 0.25f}, {1, 0.75f}, {2, 1.0f}}}};
    file.writeAttachments = true;
    file.attachments.resize(1);
    file.attachments[0].name = "a.light";
    file.attachments[0].position[0] = 4;
    return file;
}

}  // namespace

// Each query takes a chunk, material, influence or attachment index. Copies return false and
// counts and names come back empty when the index is out of range.
TEST(MeshReadsTest, TheGeometryInterfaceAnswersByChunkMaterialInfluenceAndAttachment)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(Content()), MeshOk);
    const KorvelIndexedMeshDefinition& mesh = *load.definition;
    EXPECT_EQ(mesh.GetChunkVertexCount(1), 4u);
    EXPECT_EQ(mesh.GetChunkIndexCount(1), 6u);
    EXPECT_EQ(mesh.GetChunkFaceNormalCount(1), 2u);
    EXPECT_EQ(mesh.GetChunkTexCoordSetCount(0), 1u);
    EXPECT_EQ(mesh.GetChunkTexCoordSetCount(1), 2u);
    // Vertex 1 is weighed twice by "root", so the maximum is 2. Chunk 0 has no weights and gives
    // 0.
    EXPECT_EQ(mesh.GetChunkMaxVertexInfluences(1), 2u);
    EXPECT_EQ(mesh.GetChunkMaxVertexInfluences(0), 0u);
    // Past the counts: nothing.
    EXPECT_EQ(mesh.GetChunkVertexCount(2), 0u);
    EXPECT_EQ(mesh.GetChunkVertexCount(-1), 0u);

    // A stride of 16 bytes writes each three-float position at the start of a four-float row. Row
    // 2 is vertex 2 of the doubled quad, at (2, 2).
    float positions[4][4];  // a stride of 16 bytes
    ASSERT_TRUE(mesh.CopyChunkPositions(1, 16, positions));
    EXPECT_EQ(positions[2][0], 2.0f);
    EXPECT_EQ(positions[2][1], 2.0f);
    float uvs[4][2];
    // Set index 1 is the second uv set, copied with a stride of 8 bytes, two floats per vertex.
    ASSERT_TRUE(mesh.CopyChunkTexCoords(1, 1, 8, uvs));
    EXPECT_EQ(uvs[3][1], 12.0f);
    // Chunk 1 has only sets 0 and 1, so set 2 is refused.
    EXPECT_FALSE(mesh.CopyChunkTexCoords(1, 2, 8, uvs));
    uint16_t indices[6];
    ASSERT_TRUE(mesh.CopyChunkIndices(1, indices));
    EXPECT_EQ(indices[5], 3);
    uint32_t colours[4];
    // With false the first colours are copied, so the default 0xAB is unused and vertex 3 gives 4.
    ASSERT_TRUE(mesh.CopyChunkColours(1, false, 0xAB, 4, colours));
    EXPECT_EQ(colours[3], 4u);
    // The chunk has no second colour: every vertex takes the default.
    ASSERT_TRUE(mesh.CopyChunkColours(1, true, 0xAB, 4, colours));
    EXPECT_EQ(colours[0], 0xABu);
    EXPECT_EQ(colours[3], 0xABu);
    float faceNormals[2][3];
    ASSERT_TRUE(mesh.CopyChunkFaceNormals(1, &faceNormals[0][0]));
    EXPECT_EQ(faceNormals[1][2], -1.0f);
    float normals[4][3];
    // A stride of 12 bytes packs chunk 0's normals tightly, three floats per vertex.
    ASSERT_TRUE(mesh.CopyChunkNormals(0, 12, normals));
    EXPECT_EQ(normals[0][2], 1.0f);

    // No owner is set here, so the request name starts with the '*' separator.
    EXPECT_EQ(mesh.GetMaterialName(1), "*assets/shed*glass.m.notex");
    EXPECT_FLOAT_EQ(mesh.GetMaterialOpacity(1), 0.5f);
    EXPECT_FALSE(mesh.GetMaterialFlag(1));
    Zel::DisplayMaterial colours2;
    ASSERT_TRUE(mesh.GetDisplayMaterial(1, colours2));
    EXPECT_FLOAT_EQ(colours2.diffuse[0], 0.8f);
    ASSERT_EQ(mesh.GetMaterialPropertyCount(1), 1u);
    EXPECT_EQ(mesh.GetMaterialProperty(1, 0, false), "RustAge");
    EXPECT_EQ(mesh.GetMaterialProperty(1, 0, true), "0.5");
    EXPECT_EQ(mesh.GetMaterialProperty(1, 1, true), "");
    // The "notex" material has no texture list.
    EXPECT_TRUE(mesh.GetMaterialTextures(1).empty());

    EXPECT_EQ(mesh.GetInfluenceName(0), "root");
    // "root" is written without a parent, so the parent name is empty.
    EXPECT_EQ(mesh.GetInfluenceParentName(0), "");
    float position[3], quaternion[4];
    ASSERT_TRUE(mesh.GetInfluencePosition(0, position));
    EXPECT_EQ(position[2], 3.0f);
    ASSERT_TRUE(mesh.GetInfluenceOrientation(0, quaternion));
    // Only a position was written, and the orientation reads back with w = 1.
    EXPECT_FLOAT_EQ(quaternion[3], 1.0f);
    ASSERT_EQ(mesh.GetInfluenceChunkCount(0), 1u);
    // "root"'s only chunk entry refers to chunk 1.
    EXPECT_EQ(mesh.GetInfluenceChunkIndex(0, 0), 1u);
    ASSERT_EQ(mesh.GetInfluenceWeightCount(0, 0), 3u);
    InfluenceWeight weights[3];
    ASSERT_TRUE(mesh.CopyInfluenceWeights(0, 0, weights));
    // The weights come back in the written order, so entry 1 is vertex 1's 0.75.
    EXPECT_EQ(weights[1].weight, 0.75f);
    // Influence 1 does not exist, so nothing is copied.
    EXPECT_FALSE(mesh.CopyInfluenceWeights(1, 0, weights));

    EXPECT_EQ(mesh.GetAttachmentName(0), "a.light");
    ASSERT_TRUE(mesh.GetAttachmentPosition(0, position));
    EXPECT_EQ(position[0], 4.0f);
    ASSERT_TRUE(mesh.GetAttachmentOrientation(0, quaternion));
    EXPECT_FLOAT_EQ(quaternion[3], 1.0f);
    EXPECT_EQ(mesh.GetAttachmentName(1), "");
}

// The instance takes its chunks and materials from the loaded definition. The test then projects
// vertices, looks up face materials, and pushes images into material 0's texture.
TEST(MeshReadsTest, ProjectedVerticesFaceMaterialsAndTextureImages)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(Content()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);

    // Row vectors: x' = y, y' = 2 x (a quarter turn and a stretch), plus the offset.
    const float matrix[9] = {0, 2, 0, 1, 0, 0, 0, 0, 1};
    const float offset[3] = {10, 20, 30};
    ChunkedList<std::array<float, 2>, 13> points;
    instance.CollectProjectedVertices(points, matrix, offset);
    // The points are four vertices for each of the two chunks, in chunk order. Point 6 is chunk
    // 1's vertex 2.
    ASSERT_EQ(points.Size(), 8u);
    EXPECT_EQ(points[1], (std::array<float, 2>{10, 22}));  // (1, 0, 0)
    EXPECT_EQ(points[6], (std::array<float, 2>{12, 24}));  // (2, 2, 0)

    EXPECT_EQ(instance.GetFaceMaterial({&instance, 1, 1}), load.definition->GetMaterial(1));
    // Chunk 0's quad has faces 0 and 1 only, so face 2 finds no material.
    EXPECT_EQ(instance.GetFaceMaterial({&instance, 0, 2}), nullptr);

    // Material 0 ("onetex") holds a texture in slot 0; material 1 none.
    auto* texture = new Zel::Texture("wood.tga", false);
    // SetTextureRef returns 0 when the texture is placed in slot 0.
    ASSERT_EQ(load.definition->GetMaterial(0)->SetTextureRef(0, texture, 0), 0);
    texture->ReleaseReference();
    // The texture pointer is read back from the material for the checks that follow.
    texture = load.definition->GetMaterial(0)->GetTexture(0);
    struct Case {
        Zel::Bitmap::Format format;
        int displayFormat;  // 0: refused
    };
    const Case cases[] = {{Zel::Bitmap::Format(1), 5},        {Zel::Bitmap::FormatAlpha32, 1},
                          {Zel::Bitmap::FormatOpaque32, 3},   {Zel::Bitmap::Format(4), 8},
                          {Zel::Bitmap::FormatCompressed, 0}, {Zel::Bitmap::FormatNone, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        Zel::Bitmap bitmap;
        // Every bitmap starts as a valid 4 × 2 Alpha32 image; its format is then overwritten with
        // the case's format.
        ASSERT_TRUE(bitmap.Init(4, 2, Zel::Bitmap::FormatAlpha32, 32));
        bitmap.SetFormat(c.format);
        int before = texture->GetImageUpdates();
        // The call succeeds only for formats the table maps to a display format. Each success adds
        // exactly one image update, and the update records the first argument as "a" and the
        // bitmap's width.
        EXPECT_EQ(instance.SetTextureImage(7, 9, 0, 0, bitmap), c.displayFormat != 0);
        EXPECT_EQ(texture->GetImageUpdates(), before + (c.displayFormat != 0 ? 1 : 0));
        if (c.displayFormat != 0) {
            EXPECT_EQ(texture->GetLastImageUpdate().displayFormat, c.displayFormat);
            EXPECT_EQ(texture->GetLastImageUpdate().a, 7);
            EXPECT_EQ(texture->GetLastImageUpdate().width, 4);
        }
        // No texture in that slot, or no such material.
        EXPECT_FALSE(instance.SetTextureImage(7, 9, 1, 0, bitmap));
        EXPECT_FALSE(instance.SetTextureImage(7, 9, 2, 0, bitmap));
    }

    // From a file: a 2 x 1 uncompressed 32-bit TGA.
    KorvelTest::TempFolder tree;
    const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    tree.MakeFile("skin.tga", std::string(reinterpret_cast<const char*>(tga), sizeof tga));
    // The loaded image replaces the texture's image, so the last update shows the file's width of
    // 2.
    EXPECT_TRUE(instance.LoadTextureImage(1, 2, 0, 0, (tree / "skin.tga").c_str()));
    EXPECT_EQ(texture->GetLastImageUpdate().width, 2);
    // A missing file gives false.
    EXPECT_FALSE(instance.LoadTextureImage(1, 2, 0, 0, (tree / "none.tga").c_str()));
}

// On a dynamic LOD instance, making the material or chunk array unique changes the current level's
// record as well. Skinned chunks are refused.
TEST(MeshReadsTest, ALodInstancesUniqueArraysBecomeTheCurrentLevelsAndItTakesNoSkinnedChunks)
{
    KorvelTest::LmFile file;
    file.levels = {KorvelTest::QuadLevel(10), KorvelTest::QuadLevel(20)};
    file.boneTable = {{"root", ""}};
    for (auto& level : file.levels) {
        // Each level weighs vertex 0 fully on bone 0, with one weight per vertex.
        level.weights = {{{0, {{0, 1.0f}}}}};
        level.chunks[0].geometry.weightsPerVertex = 1;
    }
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    MeshResource resource;
    resource.name = "assets/lok/lok.lm";
    KorvelIndexedMeshLODDefinition definition;
    std::string bytes = KorvelTest::WriteLm(file);
    definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
    ASSERT_EQ(definition.Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu), MeshOk);
    // The definition must finish loading before an instance can be set up from it.
    ASSERT_EQ(definition.CompleteLoad(nullptr), MeshOk);

    KorvelDynamicIndexedMeshLODInstance instance(nullptr);
    instance.SetUp(nullptr, definition);
    // The unique-array calls go through the base-class reference, yet they still update the LOD
    // instance's level record.
    KorvelIndexedMeshInstance& plain = instance;
    const uint32_t level = instance.GetCurrentLevel();
    RefArrayRef<Zel::Material> before = instance.GetRecord(level).materials;
    plain.MakeMaterialArrayUnique();
    EXPECT_FALSE(instance.GetMaterials().SameBlock(before));
    EXPECT_TRUE(instance.GetRecord(level).materials.SameBlock(instance.GetMaterials()));
    plain.MakeChunkArrayUnique();
    EXPECT_TRUE(instance.GetRecord(level).chunks.SameBlock(instance.GetChunks()));
    // Every record keeps its own arrays apart from the definition's.
    EXPECT_FALSE(instance.GetRecord(level).materials.SameBlock(definition.GetLevel(level).materials));

    // Both the add and the merge calls return false for this instance.
    EXPECT_FALSE(instance.AddSkinnedChunk(instance.GetChunk(0), instance.GetMaterial(0), &instance, 0));
    EXPECT_FALSE(instance.MergeSkinnedChunk(instance.GetChunk(0), 0, &instance, 0));
}
