// Mesh instances as scene nodes: attachment and reference points, the skeleton as a child carrying chunks, cull and render against a viewpoint and a recording display, opacity, bounds and lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/lm_writer.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/skinned_mesh_fixture.h"
#include "zel/display.h"
#include "zel/parallel_light.h"
#include "zel/view_point.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// Two quads carried by the bones "hull" and its child "turret", an
// attachment point and a reference point.
ImFile Turret()
{
    ImFile file;
    file.chunks = {KorvelTest::QuadChunk(), KorvelTest::QuadChunk()};
    file.chunks[0].geometry.boneName = "hull";
    file.chunks[1].geometry.boneName = "turret";
    // The skeleton nests "turret" under "hull", so each chunk's boneName names a bone that exists
    // and the second bone sits one level below the first.
    file.skeleton = KorvelTest::SkeletonBytes(KorvelTest::BoneBytes("hull", {KorvelTest::BoneBytes("turret", {})}));
    file.writeAttachments = true;
    file.attachments.resize(2);
    // The later tests find "a.hatch" through FindAttachmentPoint and count exactly one reference
    // point, so the "a." entry loads as an attachment point and the "p." entry as the reference
    // point.
    file.attachments[0].name = "a.hatch";
    file.attachments[0].position[2] = 3;
    file.attachments[1].name = "p.centre";
    return file;
}

// Counts the Draw events recorded for one chunk. Frame clears the events before each frame, so the
// count covers only the latest frame.
int DrawsOfChunk(const Zel::Display& display, const Zel::GeometryChunk* chunk)
{
    return static_cast<int>(std::count_if(display.GetEvents().begin(), display.GetEvents().end(), [&](const auto& e) {
        return e.kind == Zel::DisplayEventKind::Draw && e.object == chunk;
    }));
}

// One frame: the display and the viewpoint move on, the scene is culled, the instance rendered.
void Frame(Zel::Display& display, Zel::ViewPoint& viewpoint, KorvelIndexedMeshInstance& instance)
{
    // The order matters. The display advances and drops the last frame's events, and the viewpoint
    // takes the display's frame number and drops its old entries, so entries and events both
    // describe this frame alone.
    display.NextFrame();
    display.ClearEvents();
    viewpoint.SetFrameNumber(display.GetFrameNumber());
    viewpoint.Clear();
    instance.Cull(viewpoint, Zel::Matrix4::Identity());
    // Rendering runs only when culling queued something. An instance that queued nothing, such as
    // a fully transparent one, never reaches Render.
    if (!viewpoint.GetEntries().empty())
        instance.Render(&display, Zel::Viewport(), Zel::Matrix4::Identity());
}

}  // namespace

// A second instance hung under the outer one's "turret" bone is queued first, child before parent,
// and carries its own global matrix.
TEST(InstanceSceneTest, AnInstanceHungBelowAnotherIsQueuedBeforeItWithItsOwnMatrix)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(Turret()), MeshOk);
    KorvelIndexedMeshInstance outer(nullptr);
    outer.Init(nullptr, *load.definition);
    Zel::Particle* turret = outer.FindByName("turret");
    ASSERT_NE(turret, nullptr);
    auto* inner = turret->Add(std::make_unique<KorvelIndexedMeshInstance>(nullptr));
    inner->Init(nullptr, *load.definition);
    inner->SetPosition({0, 0, 2});
    // The constructor argument is the frame number: the last check expects the inner instance to
    // be stamped with 3.
    Zel::ViewPoint viewpoint(3);
    outer.Cull(viewpoint, Zel::Matrix4::Identity());
    ASSERT_EQ(viewpoint.GetEntries().size(), 2u);
    EXPECT_EQ(viewpoint.GetEntries()[0].particle, inner);
    EXPECT_EQ(viewpoint.GetEntries()[1].particle, &outer);
    const Zel::Matrix4 placed = inner->GetLocalToGlobalMatrix();
    // Compares the raw matrix bytes, so the queued matrix must match the placed matrix exactly,
    // not just approximately.
    EXPECT_EQ(memcmp(viewpoint.GetEntries()[0].matrix.m, placed.m, sizeof placed.m), 0);
    EXPECT_EQ(inner->GetLastCulledFrame(), 3u);
}

TEST(InstanceSceneTest, TheSkeletonIsAChildAndItsCulledBonesCarryTheirChunks)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(Turret()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.Init(nullptr, *load.definition);
    ASSERT_NE(instance.FindAttachmentPoint("a.hatch"), nullptr);
    EXPECT_EQ(instance.GetReferencePoints().size(), 1u);
    Zel::Particle* hull = instance.FindByName("hull");
    ASSERT_NE(hull, nullptr);
    // The skeleton's root bone hangs directly under the instance, not under a separate holder.
    EXPECT_EQ(hull->parent, &instance);
    ASSERT_EQ(instance.GetBoneParticles().size(), 2u);
    // Bone particles keep skeleton order: hull at 0, turret at 1.
    EXPECT_EQ(instance.GetBoneParticles()[1], instance.FindByName("turret"));

    Zel::Display display;
    Zel::ViewPoint viewpoint;
    Frame(display, viewpoint, instance);
    // Only the instance itself is queued. Its bones add no entries, yet each bone's chunk is still
    // drawn once through it.
    ASSERT_EQ(viewpoint.GetEntries().size(), 1u);
    EXPECT_EQ(viewpoint.GetEntries()[0].particle, &instance);
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(0)), 1);
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(1)), 1);

    // A hidden turret is not culled, so its chunk is not drawn.
    instance.GetBoneParticles()[1]->SetHidden(true);
    Frame(display, viewpoint, instance);
    // The hull's chunk still draws while the hidden turret's chunk drops to zero draws.
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(0)), 1);
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(1)), 0);

    // A copy has its own skeleton.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    // The copy's chunk pointers are the original's, so the chunks are shared while the skeleton is
    // not.
    EXPECT_EQ(copy->GetChunk(0), instance.GetChunk(0));
}

TEST(InstanceSceneTest, OpacityBoundsAndLightingOfAPlainInstance)
{
    MeshLoad load;
    ImFile file;
    file.chunks = {KorvelTest::QuadChunk()};
    ASSERT_EQ(load.Load(file), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.Init(nullptr, *load.definition);
    // A mesh with no skeleton has no bone particles.
    EXPECT_TRUE(instance.GetBoneParticles().empty());

    Zel::BoundingSphere sphere = instance.GetGlobalBoundingSphere();
    EXPECT_GT(sphere.radius, 0.0f);
    const float twice[3] = {2, 2, 2};
    // A uniform scale of 2 doubles the global bounding radius. The check is exact through
    // EXPECT_FLOAT_EQ.
    instance.SetScale(twice);
    EXPECT_FLOAT_EQ(instance.GetGlobalBoundingSphere().radius, 2 * sphere.radius);

    Zel::Display display;
    Zel::ViewPoint viewpoint;
    Zel::ParallelLight sun({0, 0, 10}, Zel::Quaternion(), 100, {1, 1, 1, 1});
    instance.AddLight(&sun);
    Frame(display, viewpoint, instance);
    // The second frame adds no lighting calculation because the light list did not change after
    // the first.
    Frame(display, viewpoint, instance);
    // Lit once, when the lights had changed.
    EXPECT_EQ(instance.GetCalculationCount(), 1u);
    EXPECT_EQ(instance.GetLightList().size(), 1u);

    instance.SetOpacity(0.5f);
    EXPECT_EQ(instance.GetChunk(0)->GetOpacity(), 0.5f);
    // Opacity goes both to the chunk and to the Particle base, which is reached by qualifying the
    // call.
    EXPECT_EQ(instance.Zel::Particle::GetOpacity(), 0.5f);
    // A transparent instance is culled but never queued.
    instance.SetOpacity(0);
    Frame(display, viewpoint, instance);
    EXPECT_TRUE(viewpoint.GetEntries().empty());
    // The stamp matches the display's current frame, so Cull still ran even though nothing was
    // queued.
    EXPECT_EQ(instance.GetLastCulledFrame(), display.GetFrameNumber());
}

TEST(InstanceSceneTest, GeometryDrawsStraightToTheDisplayAndSkinsFirst)
{
    MeshLoad load;
    ImFile file = KorvelTest::OneBoneQuad();
    // Moves the single influence's position to y = 4. Skinning should carry that offset into
    // vertex 0.
    file.influences[0].position[1] = 4;
    ASSERT_EQ(load.Load(file), MeshOk);
    KorvelDynamicIndexedMeshInstance instance(nullptr);
    instance.SetUp(nullptr, *load.definition);
    Zel::Display display;
    display.NextFrame();
    // Before any cull in this frame, the instance reports not culled.
    EXPECT_TRUE(instance.WasNotCulledThisFrame(display));
    // The viewpoint takes the display's frame number, so the cull below counts for this display
    // frame.
    Zel::ViewPoint viewpoint(display.GetFrameNumber());
    instance.Cull(viewpoint, Zel::Matrix4::Identity());
    EXPECT_FALSE(instance.WasNotCulledThisFrame(display));
    // Draws the geometry straight to the display without going through Frame. The last argument
    // asks for lighting.
    instance.RenderGeometry(&display, Zel::Viewport(), Zel::Matrix4::Identity(), true);
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(0)), 1);
    // Lit, as asked: the material recorded its lighting state.
    EXPECT_TRUE(std::any_of(display.GetEvents().begin(), display.GetEvents().end(),
                            [](const auto& e) { return e.kind == Zel::DisplayEventKind::SetLighting && e.a == 1; }));
    float y = 0;
    // Reads the second float of vertex 0, its y, from the raw position data: 4 bytes past the
    // start.
    memcpy(&y, instance.GetChunk(0)->GetItem(Zel::ItemPosition).data + 4, 4);
    EXPECT_EQ(y, 4.0f);
}

TEST(InstanceSceneTest, SkinnedInstancesHangTheirSkeletonBelowThemAndSkinBeforeDrawing)
{
    ImFile file = KorvelTest::OneBoneQuad();
    file.influences[0].position[0] = 7;
    MeshLoad load;
    ASSERT_EQ(load.Load(file), MeshOk);
    KorvelDynamicIndexedMeshInstance instance(nullptr);
    instance.SetUp(nullptr, *load.definition);
    ASSERT_NE(instance.GetSkeletonInstance(), nullptr);
    // The skeleton instance hangs under the instance that owns it.
    EXPECT_EQ(instance.GetSkeletonInstance()->parent, &instance);
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    // CreateInstance returns the base type, and the cast confirms the copy keeps the dynamic type.
    auto* skinned = dynamic_cast<KorvelDynamicIndexedMeshInstance*>(copy.get());
    ASSERT_NE(skinned, nullptr);
    // The copy's skeleton hangs under the copy, not under the original.
    EXPECT_EQ(skinned->GetSkeletonInstance()->parent, skinned);

    Zel::Display display;
    Zel::ViewPoint viewpoint;
    Frame(display, viewpoint, instance);
    // The render skinned vertex 0 by the root, seven units along x.
    float x = 0;
    // The first float of the position data is vertex 0's x after the render has skinned it.
    memcpy(&x, instance.GetChunk(0)->GetItem(Zel::ItemPosition).data, 4);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(DrawsOfChunk(display, instance.GetChunk(0)), 1);
}

TEST(InstanceSceneTest, LodInstancesCullByCameraDistanceAndHideFarAttachments)
{
    KorvelTest::LmFile file;
    file.levels = {KorvelTest::QuadLevel(0), KorvelTest::QuadLevel(100)};
    file.tuning[4] = 50;  // attachment cut-off
    file.attachments.resize(1);
    // The ":Cull" suffix marks the attachment. It is found below as "a.lamp", so the suffix is
    // stripped on load.
    file.attachments[0].name = "a.lamp:Cull";
    std::string bytes = KorvelTest::WriteLm(file);
    Zel::DisplayCapabilities capabilities;
    Zel::MaterialManager materials;
    MeshResource resource;
    resource.name = "assets/lok/lok.lm";
    KorvelIndexedMeshLODDefinition definition;
    // The definition reads from bytes opened into its file. Load and then CompleteLoad must both
    // succeed before an instance can use it.
    definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
    ASSERT_EQ(definition.Load(&capabilities, &materials, &resource, resource.name, 0xFFFFFFFFu), MeshOk);
    ASSERT_EQ(definition.CompleteLoad(nullptr), MeshOk);
    KorvelIndexedMeshLODInstance instance(nullptr);
    instance.Init(nullptr, definition);
    Zel::Particle* lamp = instance.FindByName("a.lamp");
    ASSERT_NE(lamp, nullptr);

    struct Step {
        float cameraX;
        uint32_t level;
        bool lampHidden;
    };
    // The level switch is at 100 and the attachment cut-off is at 50. At x = 10, level 0 shows the
    // lamp; at 200, level 1 hides it; at 30, level 0 shows it again, so hiding is undone when the
    // camera comes back.
    const Step steps[] = {{10, 0, false}, {200, 1, true}, {30, 0, false}};
    Zel::Display display;
    Zel::ViewPoint viewpoint;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.cameraX);
        viewpoint.SetCameraPosition({step.cameraX, 0, 0});
        Frame(display, viewpoint, instance);
        EXPECT_EQ(instance.GetDrawnLevel(), step.level);
        EXPECT_EQ(lamp->IsHidden(), step.lampHidden);
        EXPECT_EQ(viewpoint.GetEntries().size(), 1u);
        // Each frame draws the first chunk of the level chosen for that frame exactly once.
        EXPECT_EQ(DrawsOfChunk(display, instance.GetRecord(step.level).chunks[0]), 1);
    }
    // Each level was lit once, the first time it was drawn.
    EXPECT_EQ(instance.GetLightingCalculations(), 2u);
    // After the three frames, no light change is left pending.
    EXPECT_FALSE(instance.LightsChanged());
}
