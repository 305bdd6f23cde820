// Progressive meshes: the "PMIN" block read and checked, and instances that refine and coarsen on private index arrays with 16-bit wrapping undone exactly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mesh/pm_writer.h"
#include "mesh/progressive_mesh_instance.h"
#include "zel/display.h"
#include "zel/display_capabilities.h"
#include "zel/material_manager.h"

using KorvelTest::ImFile;
using KorvelTest::PmBlock;

namespace {

// Owns everything a load needs, so each test starts from a fresh display, material manager and
// resource.
struct PmLoad {
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    MeshResource resource;
    std::unique_ptr<KorvelProgressiveMeshDefinition> definition;

    PmLoad() { resource.name = "assets/rock/rock.pm"; }
    int Load(const ImFile& file)
    {
        std::string bytes = KorvelTest::WriteIm(file);
        // A new definition on every call, kept even when the load fails, so tests can look at its
        // levels after MeshBadFormat.
        definition = std::make_unique<KorvelProgressiveMeshDefinition>();
        definition->GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        return definition->Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu);
    }
};

// Four triangles over six vertices; level 1 and level 2 each add one face.
// Level 2's edit moves entry 2 by 3: coarsening takes it from 2 below zero
// (65535), refining brings it back.
ImFile FourFaces(const PmBlock& block)
{
    ImFile file;
    KorvelTest::ImChunk chunk = KorvelTest::QuadChunk();
    chunk.geometry.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    chunk.geometry.uvSets = {{}};
    // Triangles (0,1,2), (0,2,3), (1,4,5) and (1,5,2): entry 9 holds 1, and entries 2 and 11 hold
    // 2, the values the edits move.
    chunk.geometry.indices = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    file.chunks.push_back(chunk);
    file.tail = KorvelTest::WritePm(block);
    return file;
}

// Level 0 is the base with no edits; level 1 edits chunk 0 with one face, one vertex and a move of
// 7 at entry 9; level 2 adds one face and one vertex and moves entries 2 and 11 by 3.
PmBlock TwoRefinements()
{
    PmBlock block;
    block.levels = {{}, {{0, {{1, 1, 7, {9}}}}}, {{0, {{1, 1, 3, {2, 11}}}}}};
    return block;
}

}  // namespace

// All edit positions are stored end to end as {9, 2, 11}; level 1 uses chunk edit 0, index edit 0
// and position 0, so level 2's chunk edit, its index edit and that edit's positions each begin at
// 1.
TEST(ProgressiveMeshTest, LevelsAreReadAndLinkedByRunningOffsets)
{
    PmLoad load;
    ASSERT_EQ(load.Load(FourFaces(TwoRefinements())), MeshOk);
    const KorvelProgressiveMeshDefinition& mesh = *load.definition;
    ASSERT_EQ(mesh.GetLevels().size(), 3u);
    EXPECT_EQ(mesh.GetLevels()[2].firstChunkEdit, 1u);
    EXPECT_EQ(mesh.GetChunkEdits()[1].firstEdit, 1u);
    EXPECT_EQ(mesh.GetIndexEdits()[1].firstPosition, 1u);
    EXPECT_EQ(mesh.GetIndexPositions(), (std::vector<int32_t>{9, 2, 11}));
    EXPECT_EQ(mesh.GetFullDetailFaceCount(), 4u);
}

TEST(ProgressiveMeshTest, CoarseningStopsAtTheBaseAndRefiningRestoresEveryIndexExactly)
{
    PmLoad load;
    ASSERT_EQ(load.Load(FourFaces(TwoRefinements())), MeshOk);
    KorvelProgressiveMeshInstance instance(nullptr);
    instance.SetProgressiveDefinition(*load.definition);
    // The ID this instance type reports; a freshly set-up instance starts at the highest level
    // with all four faces.
    EXPECT_EQ(instance.GetID(), 19);
    EXPECT_EQ(instance.GetCurrentLevel(), 2u);
    EXPECT_EQ(instance.GetTotalFaces(), 4u);
    // The full-detail indices, kept to compare after coarsening and refining back.
    std::vector<uint16_t> full(instance.GetChunk(0)->GetIndices(), instance.GetChunk(0)->GetIndices() + 12);

    // Asking for zero faces removes both levels but never goes below level 0, leaving the base's
    // two faces over four vertices.
    instance.CoarsenToFaces(0);
    EXPECT_EQ(instance.GetCurrentLevel(), 0u);
    EXPECT_EQ(instance.GetTotalFaces(), 2u);
    EXPECT_EQ(instance.GetDrawCounts(0).faces, 2);
    EXPECT_EQ(instance.GetDrawCounts(0).indices, 6);
    EXPECT_EQ(instance.GetDrawCounts(0).vertices, 4);
    const uint16_t* indices = instance.GetChunk(0)->GetIndices();
    EXPECT_EQ(indices[2], 65535);  // 2 - 3, wrapped
    EXPECT_EQ(indices[11], 65535);
    // Undoing level 1's move of 7 from entry 9's value 1 wraps to 65530.
    EXPECT_EQ(indices[9], static_cast<uint16_t>(1 - 7));
    // The definition's chunk and its indices are untouched.
    EXPECT_NE(instance.GetChunk(0), load.definition->GetChunk(0));
    EXPECT_EQ(load.definition->GetChunk(0)->GetIndices()[2], 2);

    // A count above full detail stops at the last level; `indices` was taken before, so this also
    // expects refining to edit the same array in place.
    instance.RefineToFaces(100);
    EXPECT_EQ(instance.GetCurrentLevel(), 2u);
    EXPECT_EQ(instance.GetTotalFaces(), 4u);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12), full);
}

// From 4 faces, removing level 2 leaves 3, which still meets the count, but removing level 1 would
// leave 2, so the instance stops at level 1; asking for 3 again either way changes nothing, and
// only 4 brings level 2 back.
TEST(ProgressiveMeshTest, ALevelStaysWhenRemovingItWouldFallBelowTheWantedCount)
{
    PmLoad load;
    ASSERT_EQ(load.Load(FourFaces(TwoRefinements())), MeshOk);
    KorvelProgressiveMeshInstance instance(nullptr);
    instance.SetProgressiveDefinition(*load.definition);
    instance.CoarsenToFaces(3);
    EXPECT_EQ(instance.GetCurrentLevel(), 1u);
    EXPECT_EQ(instance.GetFaceCount(), 3u);
    instance.CoarsenToFaces(3);
    EXPECT_EQ(instance.GetCurrentLevel(), 1u);
    instance.RefineToFaces(3);
    EXPECT_EQ(instance.GetCurrentLevel(), 1u);
    instance.RefineToFaces(4);
    EXPECT_EQ(instance.GetCurrentLevel(), 2u);

    // A copy has index arrays of its own.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    auto* progressive = dynamic_cast<KorvelProgressiveMeshInstance*>(copy.get());
    ASSERT_NE(progressive, nullptr);
    EXPECT_NE(progressive->GetChunk(0), instance.GetChunk(0));
    // Coarsening the copy must leave the original's entry 2 and its face total as they were.
    progressive->CoarsenToFaces(0);
    EXPECT_EQ(instance.GetChunk(0)->GetIndices()[2], 2);
    EXPECT_EQ(instance.GetTotalFaces(), 4u);
    // A progressive copy refuses to take another chunk.
    EXPECT_FALSE(progressive->AddChunk(load.definition->GetChunk(0), load.definition->GetMaterial(0)));
}

TEST(ProgressiveMeshTest, WithoutTheBlockThereAreNoLevelsAndInstancesStayAtFullDetail)
{
    PmLoad load;
    ImFile file = FourFaces({});
    file.tail.clear();
    // A quad with no indices goes in front; the load drops it, so only the four-face chunk is
    // left.
    file.chunks.insert(file.chunks.begin(), KorvelTest::QuadChunk());
    file.chunks[0].geometry.indices.clear();  // dropped: no faces
    ASSERT_EQ(load.Load(file), MeshOk);
    EXPECT_EQ(load.definition->GetChunkCount(), 1);
    EXPECT_TRUE(load.definition->GetLevels().empty());
    KorvelProgressiveMeshInstance instance(nullptr);
    instance.SetProgressiveDefinition(*load.definition);
    // With no levels, neither call changes anything: all four faces stay and the level stays 0.
    instance.CoarsenToFaces(0);
    instance.RefineToFaces(1000);
    EXPECT_EQ(instance.GetTotalFaces(), 4u);
    EXPECT_EQ(instance.GetCurrentLevel(), 0u);
}

TEST(ProgressiveMeshTest, DamagedBlocksAreRefused)
{
    // Each case damages a fresh copy of the good block, and every one must make the load fail and
    // leave the definition without levels.
    struct Case {
        const char* what;
        std::function<void(PmBlock&)> change;
    };
    // Position 12 is one past the last of the twelve indices, chunk 1 does not exist in a
    // one-chunk mesh, and a count of 4 leaves one position the offsets never reach.
    const Case cases[] = {
        {"another version", [](PmBlock& b) { b.version = 100; }},
        {"a position past the chunk's indices", [](PmBlock& b) { b.levels[1][0].edits[0].positions = {12}; }},
        {"a negative position", [](PmBlock& b) { b.levels[1][0].edits[0].positions = {-1}; }},
        {"a chunk the mesh does not have", [](PmBlock& b) { b.levels[1][0].chunk = 1; }},
        {"more positions than the file holds", [](PmBlock& b) { b.positionCount = 0x20000000; }},
        {"a negative count", [](PmBlock& b) { b.positionCount = -4; }},
        {"offsets that do not use up the positions", [](PmBlock& b) { b.positionCount = 4; }},
        // Removing level 2 would add a vertex past the six the arrays hold.
        {"a level that removes a vertex", [](PmBlock& b) { b.levels[2][0].edits[0].vertexDelta = -1; }},
        // Removing both would leave 4 - 1 - 4 faces.
        {"levels adding more faces than the mesh has", [](PmBlock& b) { b.levels[1][0].edits[0].faceDelta = 4; }},
        {"a level that removes a face", [](PmBlock& b) { b.levels[2][0].edits[0].faceDelta = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PmBlock block = TwoRefinements();
        c.change(block);
        PmLoad load;
        ImFile file = FourFaces(block);
        // For the count of 4, four zero bytes give the file room for a fourth position, so the
        // case fails on the offsets rather than on the file running short.
        if (block.positionCount == 4)
            file.tail.insert(file.tail.size(), 4, '\0');
        EXPECT_EQ(load.Load(file), MeshBadFormat);
        EXPECT_TRUE(load.definition->GetLevels().empty());
    }
    PmLoad load;
    ImFile file = FourFaces({});
    // A tail that is not the block is refused as well.
    file.tail = "XXXX";
    EXPECT_EQ(load.Load(file), MeshBadFormat);
}

// After Init, each wanted count moves the instance in either direction to the highest level whose
// faces do not exceed it, never below level 0.
TEST(ProgressiveMeshTest, TheEnginesWantedFaceCountDrivesTheDetail)
{
    PmLoad load;
    ASSERT_EQ(load.Load(FourFaces(TwoRefinements())), MeshOk);
    KorvelProgressiveMeshInstance instance(nullptr);
    instance.Init(nullptr, *load.definition);
    EXPECT_EQ(instance.GetFullDetailFaces(), 4u);
    struct Step {
        uint32_t wanted, level, faces;
    };
    // Asking for more than full detail is asking for full detail.
    const Step steps[] = {{3, 1, 3}, {0, 0, 2}, {100, 2, 4}, {2, 0, 2}, {3, 1, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.wanted);
        instance.SetWantedFaces(step.wanted);
        EXPECT_EQ(instance.GetCurrentLevel(), step.level);
        EXPECT_EQ(instance.GetFaceCount(), step.faces);
    }
    // The copy is made after the last step and keeps that step's level 1 and the full-detail count
    // of 4.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    auto* progressive = dynamic_cast<KorvelProgressiveMeshInstance*>(copy.get());
    ASSERT_NE(progressive, nullptr);
    EXPECT_EQ(progressive->GetCurrentLevel(), 1u);
    EXPECT_EQ(progressive->GetFullDetailFaces(), 4u);
}

TEST(ProgressiveMeshTest, ADrawCoversTheFacesOfTheCurrentLevelOnly)
{
    PmLoad load;
    ASSERT_EQ(load.Load(FourFaces(TwoRefinements())), MeshOk);
    KorvelProgressiveMeshInstance instance(nullptr);
    instance.Init(nullptr, *load.definition);
    struct Step {
        uint32_t wanted;
        uint32_t faces, indices, vertices;
    };
    // Each level adds one face, three indices and one vertex to the chunk.
    const Step steps[] = {{0, 2, 6, 4}, {3, 3, 9, 5}, {100, 4, 12, 6}, {3, 3, 9, 5}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.wanted);
        instance.SetWantedFaces(step.wanted);
        Zel::GeometryChunk& chunk = *instance.GetChunk(0);
        EXPECT_EQ(chunk.GetFaceCount(), step.faces);
        EXPECT_EQ(chunk.GetIndexCount(), step.indices);
        EXPECT_EQ(chunk.GetVertexCount(), step.vertices);
        // A fresh Display per step, so the one recorded event comes from this draw alone, and its
        // b value must equal the level's index count.
        Zel::Display display;
        chunk.RenderGeometry(&display, nullptr, nullptr, true, 0);
        ASSERT_EQ(display.GetEvents().size(), 1u);
        EXPECT_EQ(display.GetEvents()[0].b, static_cast<int>(step.indices));
        // A copy at this level draws the same, and refines on arrays of full size.
        std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
        EXPECT_EQ(copy->GetChunk(0)->GetIndexCount(), step.indices);
        // The copy's index array holds all twelve entries whatever level it starts at, so it can
        // refine to full detail.
        EXPECT_EQ(copy->GetChunk(0)->GetIndexCapacity(), 12u);
    }
}
