// What a load derives: the bone tree from influences, packed blend data, texel scale and the oriented box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mesh/mesh_load_fixture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// Builds one influence; any weights all go into a single entry for chunk 0, and with none the
// influence has no entries at all.
KorvelTest::ImInfluence Influence(const std::string& name, const std::string& parent,
                                  std::vector<KorvelTest::ImWeight> weights = {})
{
    KorvelTest::ImInfluence influence;
    influence.name = name;
    influence.parent = parent;
    if (!weights.empty())
        influence.entries = {{0, weights}};
    return influence;
}

// Names of a bone's direct children, in stored order.
std::vector<std::string> ChildNames(const Zel::ParticleBone& bone)
{
    std::vector<std::string> names;
    for (const auto& child : bone.children)
        names.push_back(child->name);
    return names;
}

}  // namespace

TEST(MeshDerivedDataTest, SkeletonHangsOrphansAndLaterRootsUnderTheFirstRoot)
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    file.writeInfluences = true;
    // "hand" names a parent that does not exist and "second" is a second root; both must end up as
    // children of "root" after "arm", in file order.
    file.influences = {Influence("root", ""), Influence("arm", "root"), Influence("hand", "nowhere"),
                       Influence("second", ""), Influence("finger", "arm")};
    MeshLoad load;
    ASSERT_EQ(load.Load(file), MeshOk);
    const Zel::ParticleBone* root = load.definition->GetSkeleton();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "root");
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"arm", "hand", "second"}));
    EXPECT_EQ(ChildNames(*root->FindByName("arm")), std::vector<std::string>{"finger"});
    // The rehanging also rewrites the stored influences, not only the bone tree: entries 2 and 3
    // now name "root" as parent.
    EXPECT_EQ(load.definition->GetInfluences()[2].parent, "root");
    EXPECT_EQ(load.definition->GetInfluences()[3].parent, "root");
}

TEST(MeshDerivedDataTest, PackedBlendDataTakesFourWeightsThenStartsAgain)
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    file.chunks[0].geometry.weightsPerVertex = 4;
    file.maxInfluences = 4;
    file.maxBones = 8;
    file.writeInfluences = true;
    // Vertex 0 gets five weights; vertex 1 one of 0.5; vertex 99 is not in the chunk.
    for (int bone = 0; bone < 5; ++bone) {
        // Bone n weighs vertex 0 by 0.1 × (n + 1), so bone 4 supplies the 0.5 of the fifth weight.
        std::vector<KorvelTest::ImWeight> weights = {{0, 0.1f * static_cast<float>(bone + 1)}};
        if (bone == 0) {
            weights.push_back({1, 0.5f});
            weights.push_back({99, 1.0f});
            weights.push_back({2, 1.0f});
        }
        file.influences.push_back(Influence("b" + std::to_string(bone), bone ? "b0" : "", weights));
    }
    MeshLoad load;
    load.display.SetCapability(29, true);
    ASSERT_EQ(load.Load(file), MeshOk);
    ASSERT_TRUE(load.definition->UsesHardwareSkinning());
    Zel::GeometryChunk* chunk = load.definition->GetChunk(0);
    // All five bones weigh this chunk, so it keeps five influence matrices.
    EXPECT_EQ(chunk->GetInfluenceMatrices().size(), 5u);
    Zel::VertexStream weights = chunk->GetItem(Zel::ItemPackedWeights);
    Zel::VertexStream indices = chunk->GetItem(Zel::ItemBlendIndices);
    ASSERT_TRUE(weights && indices);
    // Reads one vertex's 32-bit word from a stream, stepping by its stride; memcpy avoids a
    // misaligned or type-punned read.
    auto word = [](Zel::VertexStream stream, int vertex) {
        uint32_t value;
        memcpy(&value, stream.data + static_cast<size_t>(vertex) * stream.stride, 4);
        return value;
    };
    // The fifth weight (0.5 -> 127) restarts at slot 0 with register 3 * 4.
    EXPECT_EQ(word(weights, 0), 127u);
    EXPECT_EQ(word(indices, 0), 12u + 0xFE00u);
    EXPECT_EQ(word(weights, 1), 127u);
    // Vertex 2's single weight of 1.0 packs to 255, with register 0 in byte 0 and 0xFE marking
    // byte 1 as the next free one.
    EXPECT_EQ(word(weights, 2), 255u);
    EXPECT_EQ(word(indices, 2), 0xFE00u);
    EXPECT_EQ(word(weights, 3), 0xFF000000u);  // untouched: as initialised
}

TEST(MeshDerivedDataTest, FloatBlendDataMarksTheNextFreeByteForEveryWeightCount)
{
    struct Case {
        int item;                          // 5..8: one to four floats
        std::vector<uint32_t> indexWords;  // after each of five weights
        std::vector<float> lastWeights;
    };
    // Registers 0, 3, 6, 9, 12 for bones 0..4. Each new weight fills the byte
    // marked 0xFE and marks the next one (byte 3 filled marks nothing); a
    // vertex with no free slot starts again at slot 0.
    const Case cases[] = {
        {5, {0x00u, 0x03u, 0x06u, 0x09u, 0x0Cu}, {0.5f}},
        {6, {0xFE00u, 0xFE0300u, 0x0000FE06u, 0xFE0906u, 0x0000FE0Cu}, {0.5f, 0}},
        {7, {0xFE00u, 0xFE0300u, 0xFE060300u, 0x0000FE09u, 0x00FE0C09u}, {0.4f, 0.5f, 0}},
        {8, {0xFE00u, 0xFE0300u, 0xFE060300u, 0x09060300u, 0x0000FE0Cu}, {0.5f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A one-vertex chunk holding blend indices and the float weight item under test.
        Zel::GeometryChunk chunk(1, 0, 0, 0, 4, 1u << Zel::ItemBlendIndices | 1u << c.item);
        for (int bone = 0; bone < 5; ++bone) {
            InfluenceChunkWeights entry;
            entry.chunk = 0;
            entry.weights.resize(1);
            entry.weights[0].weight = 0.1f * static_cast<float>(bone + 1);
            // Trace for item 6 (two floats): 0xFE00, then 0xFE0300; with both slots full, the
            // third weight restarts at slot 0 and clears the bytes above, giving 0x0000FE06; bone
            // 4 restarts again, so the weights end as {0.5, 0}.
            AddChunkInfluenceWeights(&chunk, bone, entry);
            uint32_t word;
            memcpy(&word, chunk.GetItem(Zel::ItemBlendIndices).data, 4);
            EXPECT_EQ(word, c.indexWords[static_cast<size_t>(bone)]) << "after weight " << bone;
        }
        std::vector<float> weights(c.lastWeights.size());
        memcpy(weights.data(), chunk.GetItem(c.item).data, 4 * weights.size());
        // A restart also zeroes the weights after the slot it fills: for item 7, bones 3 and 4
        // leave {0.4, 0.5, 0}.
        EXPECT_EQ(weights, c.lastWeights);
    }
}

TEST(MeshDerivedDataTest, TexelScaleAndOrientedBox)
{
    struct Case {
        float size;
        bool uvs;
        float texelScale;
    } cases[] = {{2, true, 2}, {2, false, 0}, {8, true, 8}};
    for (const Case& c : cases) {
        ImFile file;
        file.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex", c.size));
        if (!c.uvs)
            file.chunks[0].geometry.uvSets = {{}};
        MeshLoad load;
        ASSERT_EQ(load.Load(file), MeshOk);
        EXPECT_FLOAT_EQ(load.definition->GetTexelScale(), c.texelScale) << c.size;
        const Zel::OrientedBox& box = load.definition->GetOrientedBox();
        float extents[3] = {box.extents[0], box.extents[1], box.extents[2]};
        // The extents are sorted because the box's axis order is not pinned down; a flat quad has
        // one extent of 0 and two of half its side.
        std::sort(extents, extents + 3);
        EXPECT_NEAR(extents[0], 0, 1e-4);
        EXPECT_NEAR(extents[1], c.size / 2, 1e-3);
        EXPECT_NEAR(extents[2], c.size / 2, 1e-3);
        // For size 8 the centre's x is 4: the quad starts at 0 on that axis.
        EXPECT_NEAR(box.centre[0], c.size / 2, 1e-3);
    }
}
