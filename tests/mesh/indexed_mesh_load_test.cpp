// Indexed mesh files: well-formed content read back, and every damaged form ending in its result code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "mesh/mesh_load_fixture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

ImFile OneQuad()
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    return file;
}

}  // namespace

TEST(IndexedMeshLoadTest, QuadReadsBackWithPositionsUvsBoundsAndTotals)
{
    MeshLoad load;
    ImFile file = OneQuad();
    // Moving vertex 2 to z = 5 and two vertices to x = -1 gives bounds that differ from a unit
    // quad's.
    file.chunks[0].geometry.positions = {{-1, 0, 0}, {3, 0, 0}, {3, 2, 5}, {-1, 2, 0}};
    ASSERT_EQ(load.Load(file), MeshOk);
    const KorvelIndexedMeshDefinition& mesh = *load.definition;
    EXPECT_EQ(mesh.GetChunkCount(), 1);
    EXPECT_EQ(mesh.GetVertexTotal(), 4u);
    EXPECT_EQ(mesh.GetFaceTotal(), 2u);
    Zel::GeometryChunk* chunk = mesh.GetChunk(0);
    Zel::VertexStream positions = chunk->GetItem(Zel::ItemPosition);
    Zel::VertexStream uvs = chunk->GetItem(Zel::ItemTexCoord0);
    ASSERT_TRUE(positions && uvs);
    float p[3], uv[2];
    // Streams are read through their stride, so the test makes no assumption about how the vertex
    // data is interleaved.
    memcpy(p, positions.data + 2 * positions.stride, 12);
    memcpy(uv, uvs.data + 2 * uvs.stride, 8);
    EXPECT_EQ(p[2], 5.0f);
    EXPECT_EQ(uv[0], 1.0f);
    // The sixth index of the triangle list 0 1 2 0 2 3.
    EXPECT_EQ(chunk->GetIndices()[5], 3);
    EXPECT_EQ(Zel::GeometryTypeFromChunkFlags(chunk->GetFlags()), Zel::GeometryList);
    EXPECT_EQ(mesh.GetBoundsMin()[0], -1.0f);
    EXPECT_EQ(mesh.GetBoundsMax()[2], 5.0f);
    // The memory file is released after a successful load.
    EXPECT_FALSE(load.definition->GetFile().HasData());
}

TEST(IndexedMeshLoadTest, DamagedFilesEndInTheirResultCodes)
{
    // The table pins down ranges. Info versions 100 to 104 and geometry versions 101 to 200 pass,
    // while 99, 105, 100 and 202 just outside them give MeshBadVersion. Chunk and material at 101,
    // and material at 104, fail as well. Huge counts give MeshBadFormat.
    struct Case {
        const char* name;
        std::function<void(ImFile&)> damage;
        // The code each damaged file must produce. The well-formed case shows that the undamaged
        // file loads.
        int result;
    } cases[] = {
        {"well formed", [](ImFile&) {}, MeshOk},
        {"file type", [](ImFile& f) { f.fileType = "LODM"; }, MeshBadFormat},
        {"jirf size too large", [](ImFile& f) { f.jirfSizeDelta = 4; }, MeshBadFormat},
        {"jirf size too small", [](ImFile& f) { f.jirfSizeDelta = -4; }, MeshBadFormat},
        {"info 99", [](ImFile& f) { f.infoVersion = 99; }, MeshBadVersion},
        {"info 105", [](ImFile& f) { f.infoVersion = 105; }, MeshBadVersion},
        {"info 100", [](ImFile& f) { f.infoVersion = 100; }, MeshOk},
        {"info 104", [](ImFile& f) { f.infoVersion = 104; }, MeshOk},
        {"chunk 101", [](ImFile& f) { f.chunks[0].version = 101; }, MeshBadVersion},
        {"material 101", [](ImFile& f) { f.chunks[0].material.version = 101; }, MeshBadVersion},
        {"material 104", [](ImFile& f) { f.chunks[0].material.version = 104; }, MeshBadVersion},
        {"geometry 100", [](ImFile& f) { f.chunks[0].geometry.version = 100; }, MeshBadVersion},
        {"geometry 202", [](ImFile& f) { f.chunks[0].geometry.version = 202; }, MeshBadVersion},
        {"geometry 101", [](ImFile& f) { f.chunks[0].geometry.version = 101; }, MeshOk},
        {"geometry 150", [](ImFile& f) { f.chunks[0].geometry.version = 150; }, MeshOk},
        {"geometry 200", [](ImFile& f) { f.chunks[0].geometry.version = 200; }, MeshOk},
        {"index equal to vertex count", [](ImFile& f) { f.chunks[0].geometry.indices[4] = 4; }, MeshBadFormat},
        {"primitive kind 3", [](ImFile& f) { f.chunks[0].geometry.flags = 3; }, MeshBadFormat},
        {"flags 0x20 read as points", [](ImFile& f) { f.chunks[0].geometry.flags = 0x20; }, MeshOk},
        {"trailing geometry bytes skipped", [](ImFile& f) { f.chunks[0].geometry.trailing = "12345678"; }, MeshOk},
        {"hostile vertex count", [](ImFile& f) { f.chunks[0].geometry.vertexCount = 0xFFFFFFFFu; }, MeshBadFormat},
        {"hostile index count", [](ImFile& f) { f.chunks[0].geometry.indexCount = 0x7FFFFFFFu; }, MeshBadFormat},
        {"hostile face normals", [](ImFile& f) { f.chunks[0].geometry.faceNormalCount = 0x40000000u; }, MeshBadFormat},
        {"hostile uv sets",
         [](ImFile& f) {
             // Version 150 is the version the other tests use for extra uv sets, so the huge set
             // count comes into play.
             f.chunks[0].geometry.version = 150;
             f.chunks[0].geometry.texCoordSets = 0xFFFFFFFFu;
         },
         MeshBadFormat},
        {"nine uv sets",
         [](ImFile& f) {
             f.chunks[0].geometry.version = 150;
             // Nine sets of four uvs each, one uv per vertex: many sets alone are not refused.
             f.chunks[0].geometry.uvSets.assign(9, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
         },
         MeshOk},
        {"hostile chunk count", [](ImFile& f) { f.chunkCount = 0x7FFFFFFFu; }, MeshBadFormat},
        {"chunk count past the chunks", [](ImFile& f) { f.chunkCount = 2; }, MeshBadFormat},
        {"hostile property count", [](ImFile& f) { f.chunks[0].material.propertyCount = 0xFFFFFFFFu; }, MeshBadFormat},
        {"hostile texture count", [](ImFile& f) { f.chunks[0].material.textureCount = 0x20000000u; }, MeshBadFormat},
        {"neighbours 101",
         [](ImFile& f) {
             f.chunks[0].writeNeighbours = true;
             f.chunks[0].neighbourVersion = 101;
             f.chunks[0].neighbours = {{-1, 1, -1}, {0, -1, -1}};
         },
         MeshBadVersion},
        {"neighbours read",
         [](ImFile& f) {
             f.chunks[0].writeNeighbours = true;
             f.chunks[0].neighbours = {{-1, 1, -1}, {0, -1, -1}};
         },
         MeshOk},
        {"unknown material type", [](ImFile& f) { f.chunks[0].material.name = "wood.m.tbumpgloss"; },
         MeshMaterialNotFound},
        {"attachments read",
         [](ImFile& f) {
             f.writeAttachments = true;
             f.attachments.resize(2);
             // Two attachments, only the first of them named.
             f.attachments[0].name = "a.door";
         },
         MeshOk},
        {"attachments 101",
         [](ImFile& f) {
             f.writeAttachments = true;
             f.attachmentVersion = 101;
         },
         MeshBadFormat},
        {"influences 101",
         [](ImFile& f) {
             f.writeInfluences = true;
             f.influenceVersion = 101;
         },
         MeshBadFormat},
        {"1024 influences",
         [](ImFile& f) {
             f.writeInfluences = true;
             // 1024 fails here while 1023 passes below, so 1023 is the most influences accepted.
             f.influences.resize(1024);
         },
         MeshBadFormat},
        {"1023 influences",
         [](ImFile& f) {
             f.writeInfluences = true;
             f.influences.resize(1023);
         },
         MeshOk},
        {"skeleton bone 101",
         [](ImFile& f) { f.skeleton = KorvelTest::SkeletonBytes(KorvelTest::BoneBytes("root", {}, 101)); },
         MeshBadFormat},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy and loads into a fresh MeshLoad, so no damage carries
        // over from one case to the next.
        ImFile file = OneQuad();
        c.damage(file);
        MeshLoad load;
        EXPECT_EQ(load.Load(file), c.result) << c.name;
    }
}

// A chunk may count fewer faces than its indices form, never more: every
// face-by-face walk goes by the count.
TEST(IndexedMeshLoadTest, MoreFacesThanTheIndicesFormAreBadFormat)
{
    struct Case {
        const char* kind;
        uint32_t flags;
        uint32_t most;  // faces that six indices form
    };
    // Six indices form 2 list triangles, 4 strip or fan triangles (6 - 2), 3 lines, 5 line-strip
    // segments (6 - 1) and 6 points.
    const Case cases[] = {{"list", 4, 2},  {"strip", 8, 4},      {"fan", 16, 4},
                          {"lines", 1, 3}, {"line strip", 2, 5}, {"points", 0, 6}};
    for (const Case& c : cases) {
        // The counts tried are one face, exactly the most, one past it, and a count far beyond any
        // the indices could form.
        for (uint32_t faces : {1u, c.most, c.most + 1, 838860859u}) {
            SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(faces));
            ImFile file = OneQuad();
            file.chunks[0].geometry.flags = c.flags;
            file.chunks[0].geometry.faceCount = faces;
            MeshLoad load;
            const int result = load.Load(file);
            EXPECT_EQ(result, faces <= c.most ? MeshOk : MeshBadFormat);
            if (result == MeshOk) {
                // A smaller count is kept as written, not raised to what the indices could form.
                EXPECT_EQ(load.definition->GetFaceTotal(), faces);
            }
        }
    }
}

TEST(IndexedMeshLoadTest, ShortFilesAndForeignBytesAreBadFormat)
{
    std::string good = KorvelTest::WriteIm(OneQuad());
    MeshLoad load;
    // Empty input has its own code, apart from MeshBadFormat.
    EXPECT_EQ(load.Load(std::string()), MeshNoData);
    // Any start of the file shorter than 12 bytes is MeshBadFormat.
    for (size_t length = 1; length <= 11; ++length)
        EXPECT_EQ(load.Load(good.substr(0, length)), MeshBadFormat) << length;
    // Every cut of a whole file ends in a code, never a crash.
    for (size_t length = 12; length < good.size(); ++length) {
        int result = load.Load(good.substr(0, length));
        EXPECT_TRUE(result == MeshBadFormat || result == MeshBadVersion) << length << " " << result;
    }
    // Replacing only the first four bytes with JIRX is enough to make the file MeshBadFormat.
    EXPECT_EQ(load.Load("JIRX" + good.substr(4)), MeshBadFormat);
}

TEST(IndexedMeshLoadTest, TagsOutOfOrderAreBadFormat)
{
    // The geometry before the material of its chunk.
    KorvelTest::ByteWriter w;
    ImFile file = OneQuad();
    std::string good = KorvelTest::WriteIm(file);
    size_t matl = good.find("MATL"), geom = good.find("GEOM"), end = good.size();
    // The header up to MATL comes first, then GEOM through the end, then the MATL block, so the
    // chunk's geometry tag now comes before its material.
    std::string swapped = good.substr(0, matl) + good.substr(geom, end - geom) + good.substr(matl, geom - matl);
    MeshLoad load;
    EXPECT_EQ(load.Load(swapped), MeshBadFormat);
}

TEST(IndexedMeshLoadTest, NoManagerIsFiveAndARefusingManagerIsSeven)
{
    MeshLoad load;
    // The load runs with no material manager at all.
    load.withManager = false;
    EXPECT_EQ(load.Load(OneQuad()), MeshNoMaterialManager);
    MeshLoad refusing;
    // A manager that refuses every material fails the load and records the one chunk's material
    // name as missing.
    refusing.materials.SetRefuseAll(true);
    EXPECT_EQ(refusing.Load(OneQuad()), MeshMaterialFailed);
    EXPECT_EQ(refusing.resource.missingMaterialNames.size(), 1u);
}

TEST(IndexedMeshLoadTest, BoneChainDeeperThanTheCapIsRefused)
{
    // The chain is built from the deepest bone, b<depth>, outwards, each parent wrapping its
    // single child, so b1 ends up as the root.
    auto chain = [](int depth) {
        std::string bone = KorvelTest::BoneBytes("b" + std::to_string(depth), {});
        for (int d = depth - 1; d >= 1; --d)
            bone = KorvelTest::BoneBytes("b" + std::to_string(d), {bone});
        return KorvelTest::SkeletonBytes(bone);
    };
    struct Case {
        int depth;
        int result;
    } cases[] = {{1, MeshOk}, {200, MeshOk}, {256, MeshOk}, {257, MeshBadFormat}, {600, MeshBadFormat}};
    // Chains of 1 to 256 levels load; 257 levels and deeper are MeshBadFormat.
    for (const Case& c : cases) {
        ImFile file = OneQuad();
        file.skeleton = chain(c.depth);
        MeshLoad load;
        EXPECT_EQ(load.Load(file), c.result) << c.depth;
        if (c.result == MeshOk) {
            ASSERT_NE(load.definition->GetSkeleton(), nullptr);
            EXPECT_EQ(load.definition->GetSkeleton()->name, "b1");
        }
    }
}

TEST(IndexedMeshLoadTest, EmptyChunkIsDroppedWithItsBoneName)
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk("a.m.onetex"));
    file.chunks[0].geometry.boneName = "arm";
    KorvelTest::ImChunk empty;
    empty.material.name = "b.m.onetex";
    empty.geometry.boneName = "leg";
    // The middle chunk has a material name and a bone name but no geometry.
    file.chunks.push_back(empty);
    file.chunks.push_back(KorvelTest::QuadChunk("c.m.onetex"));
    file.chunks[2].geometry.boneName = "hand";
    MeshLoad load;
    ASSERT_EQ(load.Load(file), MeshOk);
    // With the empty chunk gone, index 1 now names the third chunk's bone and material. Index 2 is
    // past the end and gives an empty name.
    EXPECT_EQ(load.definition->GetChunkCount(), 2);
    EXPECT_EQ(load.definition->GetChunkBoneName(0), "arm");
    EXPECT_EQ(load.definition->GetChunkBoneName(1), "hand");
    EXPECT_EQ(load.definition->GetChunkBoneName(2), "");
    EXPECT_EQ(load.definition->GetStoredMaterialName(1), "c.m.onetex");
}

TEST(IndexedMeshLoadTest, HardwareSkinningInitialisesBlendStreamsWithinTheBoneLimit)
{
    struct Case {
        uint32_t maxBones;
        bool hardware;
    } cases[] = {{20, true}, {24, true}, {25, false}};
    // With two weights per vertex, hardware skinning is used when the file's bone count is at most
    // the limit of 24. So 20 and 24 use it, and 25 does not.
    for (const Case& c : cases) {
        ImFile file = OneQuad();
        file.maxInfluences = 2;
        file.maxBones = c.maxBones;
        file.chunks[0].geometry.weightsPerVertex = 2;
        MeshLoad load;
        load.display.SetCapability(29, true);
        MeshOptions options;
        options.floatPrecision = options.floatPrecisionPresent = 1;
        ASSERT_EQ(load.Load(file, options), MeshOk) << c.maxBones;
        EXPECT_EQ(load.definition->UsesHardwareSkinning(), c.hardware) << c.maxBones;
        EXPECT_EQ(load.definition->GetHardwareBoneLimit(), 24u);
        Zel::VertexStream weights = load.definition->GetChunk(0)->GetItem(6);
        Zel::VertexStream indices = load.definition->GetChunk(0)->GetItem(Zel::ItemBlendIndices);
        // The blend weight stream exists only when hardware skinning is chosen.
        ASSERT_EQ(bool(weights), c.hardware);
        if (c.hardware) {
            float w[2];
            uint32_t index;
            memcpy(w, weights.data + 3 * weights.stride, 8);
            memcpy(&index, indices.data + 3 * indices.stride, 4);
            // Vertex 3 has weights 1 and 0 with bone index 0, so its whole weight goes to bone 0.
            EXPECT_EQ(w[0], 1.0f);
            EXPECT_EQ(w[1], 0.0f);
            EXPECT_EQ(index, 0u);
        }
    }
}
