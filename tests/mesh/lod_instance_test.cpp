// LOD instances: the collision level, level choice by metric with a lock, hidden nodes, lighting per level, copies, the skinned kind's far band, and a level drawing the instance's own chunks and materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/lm_writer.h"
#include "mesh/module_plugins_once.h"
#include "zel/display.h"
#include "zel/display_capabilities.h"
#include "zel/material_manager.h"
#include "zel/render_kernel.h"

using KorvelTest::LmFile;
using KorvelTest::QuadLevel;

namespace {

// Holds everything one definition load is handed (display capabilities, material manager,
// resource) beside the definition itself, so a test keeps them all alive while it uses the
// definition.
struct LodLoad {
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    MeshResource resource;
    KorvelIndexedMeshLODDefinition definition;

    // Serialises the file, opens the bytes under the resource name, then runs Load. Only when Load
    // returns MeshOk does it go on to CompleteLoad; any other result is returned as it is, and
    // CompleteLoad is skipped.
    int Load(const LmFile& file)
    {
        resource.name = "assets/lok/lok.lm";
        std::string bytes = KorvelTest::WriteLm(file);
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        int result = definition.Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu);
        return result == MeshOk ? definition.CompleteLoad(nullptr) : result;
    }
};

// Distances 10 and 20, a named-only level "night" at 2; render cut-off 8,
// attachment cut-off 50, a cull attachment "lamp".
LmFile Levels()
{
    LmFile file;
    file.levels = {QuadLevel(10, 4), QuadLevel(20, 2), QuadLevel(-1, 1)};
    // The third field is false here. The skinned test sets it to true and then expects level 2 to
    // be the one kept animated level.
    file.named = {{2, "night", false}};
    file.tuning[3] = 8;   // render cut-off: the draw minimum
    file.tuning[4] = 50;  // attachment cut-off
    file.attachments.resize(1);
    // The Cull test expects one hidden-node entry named "lamp", with the ":Cull" suffix gone.
    file.attachments[0].name = "lamp:Cull";
    return file;
}

}  // namespace

// With no level named "collision", the instance starts on level 1, the last level with a distance.
// Naming level 0 "collision" moves the start to 0.
TEST(LodInstanceTest, TheCollisionLevelIsTheNamedOneElseTheLastNumbered)
{
    // Each pass builds its own load and file, so adding the "collision" name can't leak into the
    // other case.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named collision" : "no collision level");
        LodLoad load;
        LmFile file = Levels();
        if (named)
            file.named.push_back({0, "collision", false});
        ASSERT_EQ(load.Load(file), MeshOk);
        KorvelIndexedMeshLODInstance instance(nullptr);
        instance.Init(nullptr, load.definition);
        // 21 is the static LOD kind; the skinned kind below reports 22.
        EXPECT_EQ(instance.GetID(), 21);
        EXPECT_EQ(instance.CountLODs(), 3u);
        EXPECT_EQ(instance.GetCurrentLevel(), named ? 0u : 1u);
        // The instance's current chunk list must be the chosen level's own block, not a copy of
        // it.
        EXPECT_TRUE(instance.GetChunks().SameBlock(load.definition.GetLevel(named ? 0 : 1).chunks));
        EXPECT_EQ(instance.FindNamedIndex("night"), 2);
        EXPECT_EQ(instance.FindNamedIndex("day"), -1);
        // A LOD instance refuses extra chunks, even one it already draws.
        EXPECT_FALSE(instance.AddChunk(instance.GetChunk(0), instance.GetMaterial(0)));
    }
}

TEST(LodInstanceTest, CullPicksTheLevelHidesFarNodesAndKeepsTheDrawMinimum)
{
    LodLoad load;
    ASSERT_EQ(load.Load(Levels()), MeshOk);
    KorvelIndexedMeshLODInstance instance(nullptr);
    instance.Init(nullptr, load.definition);
    // The one attachment gives one hidden-node entry, named without its ":Cull" suffix.
    ASSERT_EQ(instance.GetHiddenNodes().size(), 1u);
    EXPECT_EQ(instance.GetHiddenNodes()[0].first, "lamp");
    struct Step {
        float metric;
        bool drawn;
        uint32_t level;
        bool hidden;
    };
    // Metric 5 is below the render cut-off 8, so nothing draws and level 0 stays. Metrics 9 and 15
    // draw level 0, and 25 switches to level 1. Metric 60 is beyond the attachment cut-off 50, so
    // it hides the lamp. Going back to 12 returns to level 0 and shows the lamp again.
    const Step steps[] = {{5, false, 0, false}, {9, true, 0, false}, {15, true, 0, false},
                          {25, true, 1, false}, {60, true, 1, true}, {12, true, 0, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.metric);
        EXPECT_EQ(instance.Cull(step.metric), step.drawn);
        EXPECT_EQ(instance.GetDrawnLevel(), step.level);
        EXPECT_EQ(instance.GetHiddenNodes()[0].second, step.hidden);
    }
    // With the level locked, metric 25 keeps level 0, though unlocked it chose level 1.
    instance.LockLevel(true);
    instance.Cull(25);
    EXPECT_EQ(instance.GetDrawnLevel(), 0u);

    // A copy draws whatever the metric: its draw minimum is 0.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    // CreateInstance hands back the base type; the cast checks that the copy is still a LOD
    // instance.
    auto* lod = dynamic_cast<KorvelIndexedMeshLODInstance*>(copy.get());
    ASSERT_NE(lod, nullptr);
    EXPECT_TRUE(lod->Cull(1));
    EXPECT_EQ(lod->CountLODs(), 3u);
    // The copy carries the level count and the current level over.
    EXPECT_EQ(lod->GetCurrentLevel(), instance.GetCurrentLevel());

    // A LOD node keeps the scale without refitting its volume.
    const float extent = instance.GetBoundingVolume().extents[0];
    ASSERT_GT(extent, 0.0f);
    const float twice[3] = {2, 2, 2};
    instance.SetScale(twice);
    EXPECT_TRUE(instance.IsScaled());
    EXPECT_EQ(instance.GetBoundingVolume().extents[0], extent);
}

// Each level keeps its own dirty mark, and the instance-wide changed mark clears only once all
// three are relit.
TEST(LodInstanceTest, EachDirtyLevelIsRelitOnceAndTheChangedMarkClearsWhenAllWere)
{
    LodLoad load;
    ASSERT_EQ(load.Load(Levels()), MeshOk);
    KorvelIndexedMeshLODInstance instance(nullptr);
    instance.Init(nullptr, load.definition);
    // A fresh instance starts with every level needing light.
    EXPECT_TRUE(instance.LightsChanged());
    EXPECT_TRUE(instance.UpdateLODLighting(0, false));
    // A second call on a level that is already clean does no work and returns false.
    EXPECT_FALSE(instance.UpdateLODLighting(0, false));
    EXPECT_TRUE(instance.UpdateLODLighting(1, false));
    // Levels 0 and 1 are relit but 2 is not, so the mark stays set.
    EXPECT_TRUE(instance.LightsChanged());
    EXPECT_TRUE(instance.UpdateLODLighting(2, false));
    EXPECT_FALSE(instance.LightsChanged());
    // Passing true relights even a clean level. The counter is 4: levels 0, 1 and 2, plus this
    // forced pass.
    EXPECT_TRUE(instance.UpdateLODLighting(2, true));
    EXPECT_EQ(instance.GetLightingCalculations(), 4u);
    // Setting the update flag marks every level dirty again, so level 1 relights once more.
    instance.SetUpdateLighting(true);
    EXPECT_TRUE(instance.LightsChanged());
    EXPECT_TRUE(instance.UpdateLODLighting(1, false));
}

TEST(LodInstanceTest, SkinnedLevelsFollowTheFarBandAndSkinTheDrawnAndKeptLevels)
{
    LodLoad load;
    LmFile file = Levels();
    file.tuning[0] = 10;   // the margin
    file.tuning[2] = 100;  // bone-hide distance
    file.named = {{2, "night", true}};
    file.boneTable = {{"root", ""}};
    for (auto& level : file.levels) {
        // Each level gets one weight group on bone 0, whose four entries each carry weight 1.0,
        // with one weight per vertex.
        level.weights = {{{0, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}}}};
        level.chunks[0].geometry.weightsPerVertex = 1;
    }
    ASSERT_EQ(load.Load(file), MeshOk);
    // The skinned kind is built with SetUp rather than Init.
    KorvelDynamicIndexedMeshLODInstance instance(nullptr);
    instance.SetUp(nullptr, load.definition);
    EXPECT_EQ(instance.GetID(), 22);
    EXPECT_EQ(instance.GetKeepAnimatedLevels(), std::vector<uint32_t>{2});
    ASSERT_NE(instance.GetSkeletonInstance(), nullptr);
    // The software levels have chunks of their own.
    EXPECT_NE(instance.GetRecord(2).chunks[0], load.definition.GetLevel(2).chunks[0]);

    struct Step {
        float metric;
        bool far;
    };
    // The far bit starts set; far beyond 110, near below 90, unchanged between.
    EXPECT_TRUE(instance.IsFar());
    // 110 and 90 are the bone-hide distance 100 plus and minus the margin 10. Trace: 85 is near,
    // and 95 stays near inside the band. 120 turns far, then 95 and 105 stay far. 85 turns near
    // again, and 105 then stays near.
    const Step steps[] = {{85, false}, {95, false}, {120, true}, {95, true}, {105, true}, {85, false}, {105, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.metric);
        instance.Cull(step.metric);
        // UpdateSkins runs after each Cull; the far bit and the hidden bone nodes are checked only
        // after it.
        instance.UpdateSkins(1);
        EXPECT_EQ(instance.IsFar(), step.far);
        EXPECT_EQ(instance.BoneNodesHidden(), step.far);
    }
    // Every weight's local point is the origin: skinned positions collapse to the root's.
    float position[3] = {9, 9, 9};
    // Offset 12 skips the first vertex's three floats and reads the second vertex's position.
    memcpy(position, instance.GetRecord(2).chunks[0]->GetItem(Zel::ItemPosition).data + 12, 12);
    EXPECT_EQ(position[0], 0.0f);
}

namespace {

// The chunks the display drew, in order.
std::vector<const void*> DrawnChunks(const Zel::Display& display)
{
    // Only Draw events are kept, in the order recorded; other kinds, such as DrawPrims, are left
    // out.
    std::vector<const void*> drawn;
    for (const Zel::DisplayEvent& event : display.GetEvents()) {
        if (event.kind == Zel::DisplayEventKind::Draw)
            drawn.push_back(event.object);
    }
    return drawn;
}

}  // namespace

// A chunk or material made the instance's own on its current level is what
// that level draws; the definition keeps its own.
TEST(LodInstanceTest, AChunkOrMaterialMadeUniqueIsTheOneTheLevelDraws)
{
    // The material types are picked by name, so their plugins must be registered before any
    // Request or Load.
    RegisterPluginsOnce();
    for (const char* type :
         {"tbumptex", "tbumpgloss", "tbumpenv", "tonetexnoalpha", "tglossrust", "tmpfx", "nofogtex"}) {
        SCOPED_TRACE(type);
        // Each type gets its own kernel, display and definition, so the events and materials of
        // one pass don't reach the next.
        Zel::RenderKernel kernel(nullptr, 8.0f);
        Zel::Display& display = *kernel.GetDisplay();
        LmFile file;
        file.levels = {QuadLevel(10), QuadLevel(20)};
        file.materials[0].name = std::string("body.m.") + type;
        // Every slot the kinds draw with, the gloss amount above 0.
        file.materials[0].textures = {
            {0, "a.texture", 1}, {8, "a.texture", 1}, {9, "a.texture", 1}, {12, "a.texture", 1}};
        MeshResource resource;
        resource.name = "assets/lok/lok.lm";
        KorvelIndexedMeshLODDefinition definition;
        std::string bytes = KorvelTest::WriteLm(file);
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        ASSERT_EQ(definition.Load(&display, kernel.GetMaterialManager(), &resource, resource.name, 0xFFFFFFFFu),
                  MeshOk);
        Zel::GeometryChunk* sharedChunk = definition.GetLevel(0).chunks[0];
        Zel::Material* sharedMaterial = definition.GetLevel(0).materials[0];
        ASSERT_STREQ(sharedMaterial->GetTypeName(), type);
        // The colours are copied by value, so the shared material's diffuse can still be compared
        // after the instance's copy is edited.
        const Zel::DisplayMaterial sharedColours = sharedMaterial->GetDisplayMaterial();

        KorvelIndexedMeshLODInstance instance(&kernel);
        instance.Init(nullptr, definition);
        // Level 0 is made current first, so MakeChunkUnique and MakeMaterialUnique act on level
        // 0's record.
        instance.SetLOD(0);
        instance.MakeChunkUnique(0);
        instance.MakeMaterialUnique(0);
        Zel::GeometryChunk* own = instance.GetChunk(0);
        Zel::Material* ownMaterial = instance.GetMaterial(0);
        ASSERT_NE(own, sharedChunk);
        ASSERT_NE(ownMaterial, sharedMaterial);
        Zel::DisplayMaterial colours = ownMaterial->GetDisplayMaterial();
        colours.diffuse[0] = 0.25f;
        ownMaterial->SetDisplayMaterialProperties(colours);

        // Cull must pick level 0, and that level's record must now hold the instance's chunk and
        // material.
        ASSERT_TRUE(instance.Cull(5));
        ASSERT_EQ(instance.GetDrawnLevel(), 0u);
        const MeshLODRecord& drawn = instance.GetRecord(0);
        EXPECT_EQ(drawn.chunks[0], own);
        EXPECT_EQ(drawn.materials[0], ownMaterial);
        EXPECT_EQ(drawn.materials[0]->GetDisplayMaterial().diffuse[0], 0.25f);
        display.ClearEvents();
        instance.Render(&display, Zel::Viewport(), Zel::Matrix4::Identity());
        // Both render paths are run, and every Draw event from either must be the instance's own
        // chunk.
        instance.RenderGeometry(&display, Zel::Viewport(), Zel::Matrix4::Identity(), false);
        const std::vector<const void*> drawnChunks = DrawnChunks(display);
        EXPECT_FALSE(drawnChunks.empty());
        EXPECT_TRUE(std::all_of(drawnChunks.begin(), drawnChunks.end(), [&](const void* c) { return c == own; }));
        instance.SetOpacity(0.5f);
        EXPECT_EQ(own->GetOpacity(), 0.5f);

        // The definition's level is as loaded.
        EXPECT_EQ(definition.GetLevel(0).chunks[0], sharedChunk);
        EXPECT_EQ(definition.GetLevel(0).materials[0], sharedMaterial);
        EXPECT_EQ(sharedMaterial->GetDisplayMaterial().diffuse[0], sharedColours.diffuse[0]);
        EXPECT_EQ(sharedChunk->GetOpacity(), 1.0f);
    }
}

// Setting a definition up never hands a level another level's chunks, and
// a level set up without the skeleton pass still draws.
TEST(LodInstanceTest, EachLevelKeepsItsOwnChunksThroughTheSetUp)
{
    LodLoad load;
    LmFile file;
    file.levels = {QuadLevel(10, 4), QuadLevel(20, 2)};
    ASSERT_EQ(load.Load(file), MeshOk);
    // The definition's own chunks are its last level's: one of them may not
    // be shared, so every instance copies it.
    Zel::GeometryChunk* last = load.definition.GetLevel(1).chunks[0];
    ASSERT_EQ(load.definition.GetChunk(0), last);
    // Marking the last level's chunk unshared makes SetLODDefinition copy it for level 1, while
    // level 0 keeps the definition's chunk.
    last->SetFlags(last->GetFlags() | ChunkFlagUnshared);

    KorvelIndexedMeshLODInstance instance(nullptr);
    instance.SetLODDefinition(load.definition);
    EXPECT_EQ(instance.GetRecord(0).chunks[0], load.definition.GetLevel(0).chunks[0]);
    EXPECT_NE(instance.GetRecord(1).chunks[0], last);
    EXPECT_EQ(instance.GetRecord(1).chunks[0]->GetVertexCount(), last->GetVertexCount());
    // There is no collision level, so the last numbered level is current.
    EXPECT_EQ(instance.GetCurrentLevel(), 1u);
    EXPECT_TRUE(instance.GetChunks().SameBlock(instance.GetRecord(1).chunks));

    Zel::Display display;
    ASSERT_TRUE(instance.Cull(5));
    instance.Render(&display, Zel::Viewport(), Zel::Matrix4::Identity());
    // Exactly one chunk is drawn, and it is level 0's, so no level picked up another level's
    // chunk.
    EXPECT_EQ(DrawnChunks(display), std::vector<const void*>{instance.GetRecord(0).chunks[0]});
}
