// Skinned instances: bones bound to the instance's own skeleton, software skinning as weighted sums of bone-moved points, once per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/skinned_mesh_fixture.h"
#include "mesh/pm_writer.h"
#include "mesh/progressive_mesh_instance.h"

using KorvelTest::ArmQuad;
using KorvelTest::ImFile;
using KorvelTest::MeshLoad;
using KorvelTest::Position;
using KorvelTest::SetLocalPoints;

// Loads the arm quad with software skinning and skins it on frame 1. It then turns the arm bone
// and checks which frame numbers redo the skin, that the definition's chunk keeps its data, and
// that a copy owns its own skeleton and chunk.
TEST(SkinnedInstanceTest, SoftwareSkinningPlacesEachVertexAtItsWeightedBonePoints)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(ArmQuad()), MeshOk);
    SetLocalPoints(*load.definition);
    // Software skinning is required here because the expected positions are read back from the
    // instance's CPU-side chunk after UpdateSkin.
    ASSERT_FALSE(load.definition->UsesHardwareSkinning());
    KorvelDynamicIndexedMeshInstance instance(nullptr);
    instance.SetUp(nullptr, *load.definition);
    EXPECT_EQ(instance.GetID(), 18);
    ASSERT_NE(instance.GetRootBone(), nullptr);
    EXPECT_EQ(instance.GetRootBone()->name, "root");
    // The instance skins into its own chunk 0, not the definition's, so its writes do not reach
    // the loaded positions; the memcpy check further down confirms this for vertex 2.
    EXPECT_NE(instance.GetChunk(0), load.definition->GetChunk(0));

    // Before any bone moves, the first skin puts vertex 2 at (1, 1, 0), the same point the
    // definition stores for it.
    instance.UpdateSkin(1);
    EXPECT_EQ(Position(instance, 1), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(Position(instance, 2), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(Position(instance, 3), (std::array<float, 3>{0.5f, 0.5f, 0}));

    // The arm turns a quarter about z: its (0, 1, 0) swings onto (-1, 0, 0).
    Zel::ParticleBone* arm = const_cast<Zel::ParticleBone*>(instance.GetSkeletonInstance()->FindByName("arm"));
    ASSERT_NE(arm, nullptr);
    // Setting the z and w parts to sqrt(0.5) each, with x and y left at zero, gives the unit
    // quaternion of a quarter turn about z.
    arm->orientation[2] = std::sqrt(0.5f);
    arm->orientation[3] = std::sqrt(0.5f);
    instance.UpdateSkin(1);  // the same frame: nothing changes
    EXPECT_EQ(Position(instance, 2), (std::array<float, 3>{1, 1, 0}));
    // A new frame number re-skins the mesh. Vertex 2 ends at 0 in x and y, checked within 1e-6
    // because the rotated weighted sum is only close to exact.
    instance.UpdateSkin(2);
    EXPECT_NEAR(Position(instance, 2)[0], 0.0f, 1e-6);
    EXPECT_NEAR(Position(instance, 2)[1], 0.0f, 1e-6);
    EXPECT_EQ(Position(instance, 0), (std::array<float, 3>{0, 0, 0}));
    // Frame 0 always updates.
    memset(instance.GetChunk(0)->GetItem(Zel::ItemPosition).data, 0x7F, 12);
    instance.UpdateSkin(0);
    EXPECT_EQ(Position(instance, 0), (std::array<float, 3>{0, 0, 0}));
    // The definition keeps its own positions.
    float stored[3];
    // Offset 2 * 12 selects vertex 2, at 12 bytes (three floats) per vertex. Its x is still 1
    // while the instance's vertex 2 has moved to x ≈ 0.
    memcpy(stored, load.definition->GetChunk(0)->GetItem(Zel::ItemPosition).data + 2 * 12, 12);
    EXPECT_EQ(stored[0], 1.0f);

    // CreateInstance returns a new instance that the unique_ptr now owns. The dynamic_cast
    // confirms it is again a dynamic (skinned) instance.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    auto* skinned = dynamic_cast<KorvelDynamicIndexedMeshInstance*>(copy.get());
    ASSERT_NE(skinned, nullptr);
    EXPECT_NE(skinned->GetSkeletonInstance(), instance.GetSkeletonInstance());
    EXPECT_NE(skinned->GetChunk(0), instance.GetChunk(0));
    // The original's arm goes back to the identity quaternion only after the copy was made, so the
    // copy's skeleton keeps the turn.
    arm->orientation[2] = 0;
    arm->orientation[3] = 1;
    skinned->UpdateSkin(7);
    // The copy's skeleton was copied turned; turning the original back does not reach it.
    EXPECT_NEAR(Position(*skinned, 2)[0], 0.0f, 1e-6);
}

// Builds an influence mesh by hand from two parentless bones. It checks which bone becomes the
// root and what happens to a bone outside the root's tree and to a weight past the chunk's end.
TEST(SkinnedInstanceTest, TheLastParentlessBoneIsTheRootAndTheOtherStaysStill)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(ArmQuad()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    instance.MakeChunkUnique(0);
    std::vector<InfluenceDefinition> bones(2);
    bones[0].name = "first";
    // Bone "first" gives vertex 0 of chunk 0 weight 1 with offset (5, 5, 5). The expectation below
    // shows this offset is not applied.
    bones[0].entries = {{0, {{0, 1.0f, {5, 5, 5}}}}};
    bones[1].name = "second";
    bones[1].position[1] = 2;
    // Bone "second" sits at (0, 2, 0), so vertex 1 gets its offset (1, 0, 0) plus that position:
    // (1, 2, 0).
    bones[1].entries = {{0, {{1, 1.0f, {1, 0, 0}}, {4, 1.0f, {1, 1, 1}}}}};
    KorvelInfluenceMesh mesh;
    // Of the two bones without a parent, the later in the list, "second", is taken as the root.
    mesh.BuildFromDefinition(bones, false);
    ASSERT_NE(mesh.GetRootBone(), nullptr);
    EXPECT_EQ(mesh.GetRootBone()->name, "second");
    // With no skeleton attached, the bones keep the positions from their definitions, as vertex
    // 1's expected value shows.
    mesh.AttachSkeleton(nullptr);
    mesh.UpdateSkin(instance.GetChunkCount(), instance.GetChunks(), 1, 0);
    // "first" is no root's descendant: its vertex stays cleared. The weight on
    // vertex 4 of a four-vertex chunk is ignored.
    EXPECT_EQ(Position(instance, 0), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(Position(instance, 1), (std::array<float, 3>{1, 2, 0}));
}

// Repeats the skinning checks on a progressive mesh. A two-level block is appended to the arm
// quad, and the instance starts at the finer level. A copy made after coarsening keeps the coarse
// level, its own chunk and its own skeleton.
TEST(SkinnedInstanceTest, SkinnedProgressiveInstancesSkinTheirOwnChunksAtEveryDetail)
{
    ImFile file = ArmQuad();
    KorvelTest::PmBlock block;
    // Two levels: the first empty, the second with one entry for chunk 0. The new instance reports
    // level 1.
    block.levels = {{}, {{0, {{0, 1, 1, {0}}}}}};
    // The progressive block is written as the file's tail, so WriteIm serializes it together with
    // the mesh.
    file.tail = KorvelTest::WritePm(block);
    std::string bytes = KorvelTest::WriteIm(file);
    MeshLoad load;
    KorvelProgressiveMeshDefinition definition;
    // The definition opens the serialized bytes from memory under the resource's name, instead of
    // going through MeshLoad.Load.
    definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), load.resource.name);
    ASSERT_EQ(definition.Load(&load.display, &load.materials, &load.resource, load.resource.name, 0xFFFFFFFFu), MeshOk);
    SetLocalPoints(definition);

    KorvelDynamicProgressiveMeshInstance instance(nullptr);
    instance.SetUp(nullptr, definition);
    EXPECT_EQ(instance.GetID(), 20);
    ASSERT_NE(instance.GetRootBone(), nullptr);
    EXPECT_EQ(instance.GetRootBone()->name, "root");
    EXPECT_NE(instance.GetChunk(0), definition.GetChunk(0));
    EXPECT_EQ(instance.GetCurrentLevel(), 1u);
    instance.UpdateSkin(1);
    EXPECT_EQ(Position(instance, 2), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(Position(instance, 3), (std::array<float, 3>{0.5f, 0.5f, 0}));
    // CoarsenToFaces(0) drops the instance to level 0, the coarser of the two.
    instance.CoarsenToFaces(0);
    EXPECT_EQ(instance.GetCurrentLevel(), 0u);

    // The copy is made while at level 0 and still reports level 0, so the detail level is copied
    // along with the chunks and skeleton.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    auto* skinned = dynamic_cast<KorvelDynamicProgressiveMeshInstance*>(copy.get());
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->GetCurrentLevel(), 0u);
    EXPECT_NE(skinned->GetChunk(0), instance.GetChunk(0));
    ASSERT_NE(skinned->GetSkeletonInstance(), nullptr);
    EXPECT_NE(skinned->GetSkeletonInstance(), instance.GetSkeletonInstance());
    // Turning the original's arm moves its vertices only.
    Zel::ParticleBone* arm = const_cast<Zel::ParticleBone*>(instance.GetSkeletonInstance()->FindByName("arm"));
    arm->orientation[2] = std::sqrt(0.5f);
    arm->orientation[3] = std::sqrt(0.5f);
    // Both instances skin on frame 2. The original's vertex 2 moves to x ≈ 0, while the copy,
    // whose arm never turned, keeps (1, 1, 0).
    instance.UpdateSkin(2);
    skinned->UpdateSkin(2);
    EXPECT_NEAR(Position(instance, 2)[0], 0.0f, 1e-6);
    EXPECT_EQ(Position(*skinned, 2), (std::array<float, 3>{1, 1, 0}));
    // The definition keeps its own positions.
    float stored[3];
    memcpy(stored, definition.GetChunk(0)->GetItem(Zel::ItemPosition).data + 2 * 12, 12);
    EXPECT_EQ(stored[1], 1.0f);
}

namespace {

// Where the display puts a vertex of a display-skinned chunk: its bind
// position through each slot's matrix, weighted, as the chunk's blend data
// and assigned matrices say.
std::array<float, 3> DisplaySkinnedVertex(Zel::GeometryChunk& chunk, uint32_t v)
{
    // Reads the bind position of vertex v at 12 bytes per vertex, since the display, not the CPU,
    // applies the bones to this chunk.
    float position[3];
    memcpy(position, chunk.GetItem(Zel::ItemPosition).data + size_t{v} * 12, 12);
    Zel::VertexStream blend = chunk.GetItem(Zel::ItemBlendIndices);
    // The weights are in the first weight item the chunk has, packed bytes first.
    float weights[4] = {0, 0, 0, 0};
    // Tries packed weights first, then items 5 to 8, and uses the first item the chunk has. If
    // none is present, all weights stay 0 and the vertex sums to (0, 0, 0).
    for (int item : {int(Zel::ItemPackedWeights), 5, 6, 7, 8}) {
        Zel::VertexStream w = chunk.GetItem(item);
        if (!w)
            continue;
        if (item == Zel::ItemPackedWeights) {
            for (int k = 0; k < 4; ++k)
                weights[k] = w.data[size_t{v} * w.stride + static_cast<size_t>(k)] / 255.0f;
        } else {
            // A float weight item holds item - ItemWeights1 + 1 floats, copied into the first
            // slots; the remaining slots stay 0.
            memcpy(weights, w.data + size_t{v} * w.stride, 4u * static_cast<uint32_t>(item - Zel::ItemWeights1 + 1));
        }
        break;
    }
    std::array<float, 3> out{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        uint8_t byte = blend.data[size_t{v} * blend.stride + static_cast<size_t>(k)];
        // A blend byte of 0xFE or a zero weight ends the vertex's list, so later slots are not
        // read.
        if (byte == 0xFE || weights[k] == 0)
            break;
        // Each blend byte names slot byte / 3; for example, byte 6 is slot 2. A slot without a
        // matrix fails the test and returns the partial sum.
        const Zel::Matrix4* matrix = chunk.GetInfluenceMatrix(byte / 3u);
        if (!matrix) {
            ADD_FAILURE() << "vertex " << v << " names slot " << byte / 3 << " without a matrix";
            return out;
        }
        float moved[3];
        // Each slot's matrix moves the bind point, and the moved points are summed by weight.
        matrix->TransformPoint(position, moved);
        for (int c = 0; c < 3; ++c)
            out[static_cast<size_t>(c)] += weights[k] * moved[c];
    }
    return out;
}

}  // namespace

// For a display-skinned arm quad and three bone kinds, compares where the display would draw each
// vertex against an independent sum. That sum runs over the definition's weights, through inverse
// bind, optional row scale and current world matrices.
TEST(SkinnedInstanceTest, DisplaySkinningMatchesThePlainWeightedMatrixSum)
{
    struct Case {
        const char* name;
        int nodeType;
        uint32_t scaleLock;
    };
    // A scaled bone's scale reaches its skin rows unless locked; other nodes' never.
    const Case cases[] = {{"plain bone", 0, 0}, {"scaled bone", 23, 0}, {"scale locked", 23, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshLoad load;
        // The capability set before loading decides the skinning path, as the hardware-skinning
        // assertion after Load confirms.
        load.display.SetCapability(29, true);
        ASSERT_EQ(load.Load(ArmQuad()), MeshOk);
        ASSERT_TRUE(load.definition->UsesHardwareSkinning());
        auto original = std::make_unique<KorvelDynamicIndexedMeshInstance>(nullptr);
        original->SetUp(nullptr, *load.definition);
        // A copy's chunks draw with its own bones, also once the original is gone.
        std::unique_ptr<KorvelIndexedMeshInstance> made(original->CreateInstance());
        auto* instance = dynamic_cast<KorvelDynamicIndexedMeshInstance*>(made.get());
        ASSERT_NE(instance, nullptr);
        // Destroying the original before reading the copy's chunk shows that the copy's influence
        // matrices do not depend on the original's bones.
        original.reset();

        Zel::ParticleBone* skeleton = instance->GetSkeletonInstance();
        std::vector<Zel::ParticleBone*> nodes;
        std::vector<Zel::Matrix4> inverseBind;
        // Inverse bind matrices come from each bone's world matrix before anything moves. They are
        // stored in the definition's influence order, so nodes[b] pairs with influences[b].
        for (const InfluenceDefinition& bone : load.definition->GetInfluences()) {
            nodes.push_back(skeleton->FindByName(bone.name));
            ASSERT_NE(nodes.back(), nullptr);
            Zel::Matrix4 inverse;
            ASSERT_TRUE(nodes.back()->GetLocalToGlobalMatrix().Invert(inverse));
            inverseBind.push_back(inverse);
        }
        // The arm turns a quarter about z and lifts; the root moves.
        Zel::ParticleBone* arm = nodes[1];
        arm->orientation[2] = arm->orientation[3] = std::sqrt(0.5f);
        arm->position[2] = 0.5f;
        arm->nodeType = c.nodeType;
        arm->scaleLock = c.scaleLock;
        // The scale is set in every case; only nodeType and scaleLock decide whether it reaches
        // the skin rows.
        arm->scale[0] = 2;
        arm->scale[1] = 3;
        nodes[0]->position[1] = 0.25f;
        instance->UpdateSkin(5);

        // The plain sum: every weight of the definition, through its bone's
        // inverse bind x (scale) x current world.
        Zel::GeometryChunk& chunk = *instance->GetChunk(0);
        std::vector<std::array<float, 3>> expected(chunk.GetVertexCount(), {0, 0, 0});
        const auto& influences = load.definition->GetInfluences();
        for (size_t b = 0; b < influences.size(); ++b) {
            Zel::Matrix4 world = nodes[b]->GetLocalToGlobalMatrix();
            // Mirrors the rule under test: the first three rows of the world matrix are scaled by
            // the bone's scale only for nodeType 23 with scaleLock 0.
            if (nodes[b]->nodeType == 23 && nodes[b]->scaleLock == 0) {
                for (int r = 0; r < 3; ++r)
                    world.ScaleRow(r, nodes[b]->scale[r]);
            }
            // Inverse bind times world carries a bind point to its current place. With no bone
            // moved, this product is the identity.
            Zel::Matrix4 skin = inverseBind[b] * world;
            for (const InfluenceWeight& w : influences[b].entries[0].weights) {
                // Weights that name vertices past the chunk's end are skipped, matching the
                // influence mesh.
                if (w.vertex >= chunk.GetVertexCount())
                    continue;
                float bind[3], moved[3];
                memcpy(bind, chunk.GetItem(Zel::ItemPosition).data + size_t{w.vertex} * 12, 12);
                skin.TransformPoint(bind, moved);
                // The chunk keeps weights in bytes (0.5 is 127).
                const float weight = std::floor(w.weight * 255.0f) / 255.0f;
                for (int k = 0; k < 3; ++k)
                    expected[w.vertex][static_cast<size_t>(k)] += weight * moved[k];
            }
        }
        for (uint32_t v = 0; v < chunk.GetVertexCount(); ++v) {
            std::array<float, 3> drawn = DisplaySkinnedVertex(chunk, v);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(drawn[k], expected[v][k], 1e-5) << "vertex " << v << " axis " << k;
        }
    }
}

// Software skinning with the arm's scale set to (2, 3). The scale stretches the arm's rows only
// for the scaled node type with the lock off.
TEST(SkinnedInstanceTest, SoftwareSkinningScalesTheRowsOfAScaledBoneOnly)
{
    struct Case {
        const char* name;
        int nodeType;
        uint32_t scaleLock;
        std::array<float, 3> vertex2;  // (0, 1, 0) from the arm, one unit along x
    };
    const Case cases[] = {
        {"plain bone", 0, 0, {1, 1, 0}}, {"scaled bone", 23, 0, {1, 3, 0}}, {"scale locked", 23, 1, {1, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshLoad load;
        ASSERT_EQ(load.Load(ArmQuad()), MeshOk);
        SetLocalPoints(*load.definition);
        ASSERT_FALSE(load.definition->UsesHardwareSkinning());
        KorvelDynamicIndexedMeshInstance instance(nullptr);
        instance.SetUp(nullptr, *load.definition);
        Zel::ParticleBone* arm = instance.GetSkeletonInstance()->FindByName("arm");
        ASSERT_NE(arm, nullptr);
        arm->nodeType = c.nodeType;
        arm->scaleLock = c.scaleLock;
        arm->scale[0] = 2;
        arm->scale[1] = 3;
        instance.UpdateSkin(1);
        EXPECT_EQ(Position(instance, 2), c.vertex2);
        // Vertex 1 is the root's alone: the arm's scale never reaches it.
        EXPECT_EQ(Position(instance, 1), (std::array<float, 3>{1, 0, 0}));
    }
}
