// Skinned instances taking chunks of other skinned meshes: influence sets and matrix slots follow the chunk by bone name, blend indices are renumbered, and every refusal leaves the instance as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/skinned_mesh_fixture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;
using KorvelTest::Position;

namespace {

// An instance whose chunks' program holds a palette of the given registers.
class FixedPaletteInstance : public KorvelDynamicIndexedMeshInstance {
public:
    // The palette is fixed at construction and returned for every chunk.
    explicit FixedPaletteInstance(MatrixPalette palette) : KorvelDynamicIndexedMeshInstance(nullptr), palette_(palette)
    {}

protected:
    MatrixPalette GetMatrixPalette(const Zel::GeometryChunk&) const override { return palette_; }

private:
    MatrixPalette palette_;
};

// A skinned mesh loaded and set up as an instance; display-skinned when the
// display can skin.
struct Skinned {
    MeshLoad load;
    std::unique_ptr<KorvelDynamicIndexedMeshInstance> instance;

    // The flag both sets the display capability and is the skinning mode the load must choose;
    // local points are set on the definition before the instance is set up from it, and without a
    // palette argument the instance gets an empty one.
    Skinned(const ImFile& file, bool display, MatrixPalette palette = {})
    {
        load.display.SetCapability(29, display);
        EXPECT_EQ(load.Load(file), MeshOk);
        EXPECT_EQ(load.definition->UsesHardwareSkinning(), display);
        KorvelTest::SetLocalPoints(*load.definition);
        instance = std::make_unique<FixedPaletteInstance>(palette);
        instance->SetUp(nullptr, *load.definition);
    }
    // Lets tests use the wrapper like a pointer to its instance.
    KorvelDynamicIndexedMeshInstance& operator*() { return *instance; }
    KorvelDynamicIndexedMeshInstance* operator->() { return instance.get(); }
};

// The arm quad with a third bone, "hand", that weighs nothing here.
ImFile WithHand()
{
    ImFile file = KorvelTest::ArmQuad();
    // The new influence has no entries, so the target gains a hand bone at index 2 that moves
    // nothing.
    file.influences.resize(3);
    file.influences[2].name = "hand";
    file.influences[2].parent = "arm";
    return file;
}

// A quad skinned by "hand" (vertices 0 and 1) and "arm" (2 and 3), listed in that order.
ImFile HandFirst()
{
    ImFile file = KorvelTest::ArmQuad();
    file.influences[0].name = "hand";
    file.influences[0].parent = "arm";
    file.influences[0].entries = {{0, {{0, 1.0f}, {1, 1.0f}}}};
    // The second influence keeps its name, loses its parent, and now weights vertices 2 and 3.
    file.influences[1].parent = "";
    file.influences[1].entries = {{0, {{2, 1.0f}, {3, 1.0f}}}};
    return file;
}

// Reads only the first blend-index byte of the vertex, stepping by the stream's stride.
uint8_t FirstBlendIndex(Zel::GeometryChunk& chunk, uint32_t vertex)
{
    Zel::VertexStream blend = chunk.GetItem(Zel::ItemBlendIndices);
    return blend.data[size_t{vertex} * blend.stride];
}

}  // namespace

TEST(SkinnedChunkEditsTest, SoftwareChunksBringTheirInfluenceSetsByBoneName)
{
    Skinned target(KorvelTest::ArmQuad(), false), source(KorvelTest::ArmQuad(), false);
    // The software-skinned source chunk carries the refused flag, and adding it must still
    // succeed.
    EXPECT_NE(source->GetChunk(0)->GetFlags() & ChunkFlagRefused, 0u);
    // The added chunk is a copy at index 1 sharing the source's material; after skinning, its
    // vertices 2 and 3 must reach the positions below.
    ASSERT_TRUE(target->AddSkinnedChunk(source->GetChunk(0), source->GetMaterial(0), source.instance.get(), 0));
    ASSERT_EQ(target->GetChunkCount(), 2u);
    EXPECT_NE(target->GetChunk(1), source->GetChunk(0));
    EXPECT_EQ(target->GetMaterial(1), source->GetMaterial(0));
    target->UpdateSkin(1);
    EXPECT_EQ(Position(*target, 2, 1), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(Position(*target, 3, 1), (std::array<float, 3>{0.5f, 0.5f, 0}));

    // Merged into chunk 0, the second quad's weights land four vertices on.
    ASSERT_TRUE(target->MergeSkinnedChunk(source->GetChunk(0), 0, source.instance.get(), 0));
    EXPECT_EQ(target->GetChunk(0)->GetVertexCount(), 8u);
    // Bone 1 is arm: its first set now holds its own two weights and the merged quad's two, moved
    // on by four, so source vertex 2 becomes vertex 6.
    const InfluenceBone& arm = target->GetBones()[1];
    ASSERT_EQ(arm.levels[0].sets[0].weights.size(), 4u);
    EXPECT_EQ(arm.levels[0].sets[0].weights[2].vertex, 6u);
    target->UpdateSkin(2);
    EXPECT_EQ(Position(*target, 6), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(Position(*target, 7), (std::array<float, 3>{0.5f, 0.5f, 0}));
    // The first quad's own vertices are still skinned as before.
    EXPECT_EQ(Position(*target, 2), (std::array<float, 3>{1, 1, 0}));
}

TEST(SkinnedChunkEditsTest, TheFirstSourceBoneWeLackEndsTheSetCopyingButTheChunkIsAdded)
{
    ImFile legged = KorvelTest::ArmQuad();
    // root, leg (ours has none), arm: arm's sets are not reached.
    legged.influences.insert(legged.influences.begin() + 1, legged.influences[1]);
    legged.influences[1].name = "leg";
    Skinned target(KorvelTest::ArmQuad(), false), source(legged, false);
    ASSERT_TRUE(target->AddSkinnedChunk(source->GetChunk(0), source->GetMaterial(0), source.instance.get(), 0));
    target->UpdateSkin(1);
    // Without arm's sets, vertex 2 stays at {0, 0, 0} instead of the {1, 1, 0} the full copy gave
    // above.
    EXPECT_EQ(Position(*target, 1, 1), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(Position(*target, 2, 1), (std::array<float, 3>{0, 0, 0}));
}

TEST(SkinnedChunkEditsTest, DisplaySkinnedChunksTakeOurBoneNumbersAndRenumberedBlendIndices)
{
    Skinned source(HandFirst(), true);
    // In the source, slot 0 is hand and slot 1 arm; vertex 0's first byte 0 names slot 0, and
    // vertex 2's 3 names slot 1, three apart per slot as in the renumbering cases below.
    ASSERT_EQ(source->GetChunk(0)->GetInfluenceMatrices(), (std::vector<int>{0, 1}));  // hand, arm
    ASSERT_EQ(FirstBlendIndex(*source->GetChunk(0), 0), 0);
    ASSERT_EQ(FirstBlendIndex(*source->GetChunk(0), 2), 3);

    Skinned added(WithHand(), true);
    ASSERT_TRUE(added->AddSkinnedChunk(source->GetChunk(0), source->GetMaterial(0), source.instance.get(), 0));
    // Added to a target whose bones are root, arm, hand, the slots are renumbered by name to hand
    // at 2 and arm at 1, and the refused flag is cleared.
    EXPECT_EQ(added->GetChunk(1)->GetInfluenceMatrices(), (std::vector<int>{2, 1}));
    EXPECT_EQ(added->GetChunk(1)->GetFlags() & ChunkFlagRefused, 0u);

    // This target has a palette; its own chunk uses slots 0 and 1 for root and arm.
    Skinned merged(WithHand(), true, MatrixPalette{10, 19});
    std::vector<int> before = merged->GetChunk(0)->GetInfluenceMatrices();
    ASSERT_EQ(before, (std::vector<int>{0, 1}));  // root, arm
    uint8_t firstOwn = FirstBlendIndex(*merged->GetChunk(0), 0);
    ASSERT_TRUE(merged->MergeSkinnedChunk(source->GetChunk(0), 0, source.instance.get(), 0));
    Zel::GeometryChunk& joined = *merged->GetChunk(0);
    // Arm reuses slot 1 and hand gets a new slot 2; the merged vertices 4 to 7 are the source's 0
    // to 3.
    EXPECT_EQ(joined.GetInfluenceMatrices(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(FirstBlendIndex(joined, 0), firstOwn);
    EXPECT_EQ(FirstBlendIndex(joined, 4), 6);  // hand: the new slot 2
    EXPECT_EQ(FirstBlendIndex(joined, 6), 3);  // arm: our slot 1
    // The source's chunk is untouched.
    EXPECT_EQ(FirstBlendIndex(*source->GetChunk(0), 0), 0);
}

TEST(SkinnedChunkEditsTest, RefusalsLeaveTheInstanceAsItWas)
{
    // An unskinned quad supplies a plain chunk and the material for every case; the software and
    // display sources are shared by all cases.
    MeshLoad plain;
    ImFile quad;
    quad.chunks.push_back(KorvelTest::QuadChunk());
    ASSERT_EQ(plain.Load(quad), MeshOk);
    Skinned software(KorvelTest::ArmQuad(), false), display(HandFirst(), true);
    Zel::Material* material = plain.definition->GetMaterial(0);
    struct Case {
        const char* what;
        bool displayTarget;
        MatrixPalette palette;
        std::function<bool(KorvelDynamicIndexedMeshInstance&)> edit;
    };
    // Skinning-mode mismatches are tried both ways, a merge at index 1 is past the target's only
    // chunk, and the two palette cases must be refused on their palettes alone.
    const Case cases[] = {
        {"no source",
         false,
         {},
         [&](auto& t) { return t.AddSkinnedChunk(software->GetChunk(0), material, nullptr, 0); }},
        {"a chunk that is not skinned",
         false,
         {},
         [&](auto& t) {
             return t.AddSkinnedChunk(plain.definition->GetChunk(0), material, software.instance.get(), 0);
         }},
        {"a display-skinned chunk into software skinning",
         false,
         {},
         [&](auto& t) { return t.AddSkinnedChunk(display->GetChunk(0), material, display.instance.get(), 0); }},
        {"a software chunk into display skinning",
         true,
         {},
         [&](auto& t) { return t.AddSkinnedChunk(software->GetChunk(0), material, software.instance.get(), 0); }},
        {"a bone we lack",
         true,
         {},
         [&](auto& t) { return t.AddSkinnedChunk(display->GetChunk(0), material, display.instance.get(), 0); }},
        {"a merge past the last chunk",
         false,
         {},
         [&](auto& t) { return t.MergeSkinnedChunk(software->GetChunk(0), 1, software.instance.get(), 0); }},
        {"a display merge without a palette",
         true,
         {},
         [&](auto& t) { return t.MergeSkinnedChunk(display->GetChunk(0), 0, display.instance.get(), 0); }},
        {"a palette one matrix short", true, MatrixPalette{0, 6},
         [&](auto& t) { return t.MergeSkinnedChunk(display->GetChunk(0), 0, display.instance.get(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "a bone we lack": the plain arm quad has no "hand".
        bool lacksHand = std::string(c.what) == "a bone we lack";
        // Display targets get the hand bone, so only the case meant to lack it fails on a bone.
        Skinned target(c.displayTarget && !lacksHand ? WithHand() : KorvelTest::ArmQuad(), c.displayTarget, c.palette);
        Zel::GeometryChunk* chunk = target->GetChunk(0);
        // Taken before the edit, to show that a refusal copied no influence sets into arm.
        size_t sets = target->GetBones()[1].levels[0].sets.size();
        EXPECT_FALSE(c.edit(*target));
        EXPECT_EQ(target->GetChunkCount(), 1u);
        EXPECT_EQ(target->GetChunk(0), chunk);
        // Display targets keep their two slots; software targets have none.
        EXPECT_EQ(target->GetChunk(0)->GetInfluenceMatrices().size(), c.displayTarget ? 2u : 0u);
        EXPECT_EQ(target->GetBones()[1].levels[0].sets.size(), sets);
    }
}

TEST(SkinnedChunkEditsTest, BlendIndicesAreRenumberedUntilTheFirstByteThatNamesNoSlot)
{
    struct Case {
        const char* what;
        std::array<uint8_t, 4> bytes;
        std::vector<int> map;
        std::array<uint8_t, 4> expected;
    };
    // A byte names slot byte / 3 and is rewritten as three times the mapped slot: 0, 3, 6 name
    // slots 0, 1, 2, mapped to 2, 0, 1 and written 6, 0, 3; renumbering stops at the first byte
    // naming no slot, such as 9 with three slots or 6 with a two-entry map.
    const Case cases[] = {
        {"every byte", {0, 3, 6, 0}, {2, 0, 1}, {6, 0, 3, 6}},
        {"stops at a byte past the slots", {3, 9, 0, 3}, {2, 0, 1}, {0, 9, 0, 3}},
        {"a first byte out of range changes nothing", {0xFE, 0, 3, 6}, {2, 0, 1}, {0xFE, 0, 3, 6}},
        {"a map shorter than the slots", {6, 0, 3, 0}, {1, 2}, {6, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three slots for bones 7, 8 and 9; the same four bytes are written to vertices 0 and 1.
        Zel::GeometryChunk chunk(2, 0, 0, 0, 4, 1u << Zel::ItemPosition | 1u << Zel::ItemBlendIndices);
        for (int bone : {7, 8, 9})
            chunk.AddInfluenceMatrix(bone);
        Zel::VertexStream blend = chunk.GetItem(Zel::ItemBlendIndices);
        memcpy(blend.data, c.bytes.data(), 4);
        memcpy(blend.data + blend.stride, c.bytes.data(), 4);
        // Renumbering starts at vertex 1, so vertex 0 shows what lies before the start.
        ASSERT_TRUE(RemapBlendIndices(1, chunk, c.map));
        EXPECT_EQ(0, memcmp(blend.data, c.bytes.data(), 4));  // before the first vertex: untouched
        std::array<uint8_t, 4> after;
        memcpy(after.data(), blend.data + blend.stride, 4);
        EXPECT_EQ(after, c.expected);
    }
    // Refused for a chunk without blend indices, and for a start vertex of 2 on this chunk.
    Zel::GeometryChunk bare(2, 0, 0, 0, 4, 1u << Zel::ItemPosition);
    EXPECT_FALSE(RemapBlendIndices(0, bare, {0}));
    Zel::GeometryChunk blended(2, 0, 0, 0, 4, 1u << Zel::ItemPosition | 1u << Zel::ItemBlendIndices);
    EXPECT_FALSE(RemapBlendIndices(2, blended, {0}));
}
