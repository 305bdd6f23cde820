// Mesh checks through real mesh files in an asset folder: loads, set-up failures, textures and their images, attachments, bones, animations and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/indexed_mesh_instance.h"
#include "mesh/lm_writer.h"
#include "template_test_support.h"
#include "templates/dod_data_manager.h"
#include "templates/dod_lod_mesh_data.h"
#include "templates/dod_mesh_data.h"
#include "templates/dod_messages.h"
#include "zel/camera.h"
#include "zel/parallel_light.h"
#include "zel/pstring.h"
#include "zel/render_kernel.h"
#include "zel/kin_animation.h"

namespace TemplateTests {
namespace {

using DODLib::DataManager;

// Builds the expected text of one finding from its key and up to three arguments; unused arguments
// go through as empty strings, and the result is copied into a std::string so whole lists of
// findings can be compared with EXPECT_EQ.
std::string Error(const char* key, const std::string& a, const std::string& b = "", const std::string& c = "")
{
    return DODLib::FindingText(key, a.c_str(), b.c_str(), c.c_str()).c_str();
}

// A quad with a skeleton of two bones, "root" and its child "arm".
std::string BonedMesh()
{
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    // The child bone is nested inside its parent's list, so the skeleton reads root first, then
    // arm, which is the order the bone test later expects from GetBones().
    file.skeleton = KorvelTest::SkeletonBytes(KorvelTest::BoneBytes("root", {KorvelTest::BoneBytes("arm", {})}));
    return KorvelTest::WriteIm(file);
}

// Serialises an animation that names the given bones and returns its bytes as a string so Write
// can store it as a file in the asset folder.
std::string Animation(const std::vector<std::string>& bones)
{
    Zel::KinAnimation animation;
    animation.bones = bones;
    animation.frameCount = 3;
    const std::vector<uint8_t> bytes = Zel::WriteKinAnimation(animation);
    return std::string(bytes.begin(), bytes.end());
}

// Each test works in a fresh asset folder "shed" whose files are reached as "shed/<name>", and the
// findings each check raises are read back from the shared error handler.
class MeshChecksTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        // The asset's config only says it is scenery; MakeAsset returns the folder on disk that
        // Write fills.
        folder_ = MakeAsset("shed", "kind \"scenery\"\n");
        // Points the "editing" asset at "shed/", so the "shed/" prefix that Check adds resolves
        // into folder_.
        manager().SetAsset(Zel::PString("editing"), Zel::File::Path("shed/"));
    }
    DataManager& manager() { return *DataManager::Instance(); }
    void Write(const std::string& name, const std::string& bytes) { WriteFile(folder_ + "/" + name, bytes); }
    // Checks a file named by a config of the asset, as the field types do.
    DODLib::MeshData* Check(const std::string& name, DODLib::Container* container = nullptr)
    {
        // With no container given, every check is made for box_, so two checks without a container
        // act on the same container; the replacement tests rely on this.
        return manager().CheckMeshFile(Zel::PString(("shed/" + name).c_str()), container ? container : &box_);
    }
    // Errors compares the texts gathered at level 3; the LOD test reads its performance notes from
    // level 2.
    std::vector<std::string> Errors() const { return TextsOf(3); }

    std::string folder_;
    // Default container shared by all checks that name none, which lets GetMeshFor(&box_) show
    // which mesh it holds now.
    DODLib::Container box_;
};

TEST_F(MeshChecksTest, EachMeshIsReportedByWhatFailsInIt)
{
    std::string torn = QuadMesh();
    // Cutting the last 20 bytes leaves a file that is found but cannot be set up.
    torn.resize(torn.size() - 20);
    KorvelTest::ImFile newer;
    newer.chunks.push_back(KorvelTest::QuadChunk());
    // A geometry version the loader rejects: the expected finding is a set-up failure, not a load
    // failure.
    newer.chunks[0].geometry.version = 202;
    KorvelTest::ImFile unknownMaterial;
    unknownMaterial.chunks.push_back(KorvelTest::QuadChunk("body.m.nosuchtype"));
    Write("wood.tga", "image");
    Write("body.im", QuadMesh({"wood.tga"}));
    Write("torn.im", torn);
    Write("newer.im", KorvelTest::WriteIm(newer));
    Write("strange.im", KorvelTest::WriteIm(unknownMaterial));
    // bark.tga is never written, so this mesh loads but its texture is reported.
    Write("bare.im", QuadMesh({"bark.tga"}));
    Write("junk.lm", "not a mesh");
    struct Case {
        const char* name;
        bool loads;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"body.im", true, {}},
        // Names are looked up in lower case.
        {"BODY.IM", true, {}},
        {"gone.im", false, {Error("$dod_mesh_load_mesh", "gone.im")}},
        {"torn.im", false, {Error("$dod_mesh_initialise_mesh", "torn.im")}},
        {"newer.im", false, {Error("$dod_mesh_initialise_mesh", "newer.im")}},
        {"strange.im", false, {Error("$dod_mesh_initialise_mesh", "strange.im")}},
        {"junk.lm", false, {Error("$dod_mesh_initialise_mesh", "junk.lm")}},
        {"gone.lm", false, {Error("$dod_mesh_load_mesh", "gone.lm")}},
        // The texture could not be set on the material, nor found.
        {"bare.im",
         true,
         {Error("$dod_mesh_failedmaterial", "bark.tga", "bare.im"),
          Error("$dod_mesh_load_texture", "bark.tga", "bark.tga", "bare.im")}},
        // Names leaving the asset's folder read nothing.
        {"../shed/body.im", false, {Error("$dod_mesh_load_mesh", "../shed/body.im")}},
        {"sub/../body.im", true, {}},
    };
    for (const Case& c : cases) {
        // The error handler and the failed flag live on singletons and keep their state across
        // cases, so both are reset before each check.
        DODLib::ErrorHandler::Instance()->Clear();
        manager().SetMeshFailed(false);
        // A fresh container per case, so no case replaces the mesh of an earlier one.
        DODLib::Container container;
        DODLib::MeshData* mesh = Check(c.name, &container);
        EXPECT_EQ(mesh != nullptr, c.loads) << c.name;
        // The failed flag follows whether a mesh came back; bare.im loads despite its two texture
        // findings, so its flag stays false.
        EXPECT_EQ(manager().IsMeshFailed(), !c.loads) << c.name;
        EXPECT_EQ(Errors(), c.errors) << c.name;
        if (mesh) {
            EXPECT_TRUE(mesh->HasInstance()) << c.name;
            // The quad written by QuadMesh is expected to give two faces.
            EXPECT_EQ(mesh->GetFaceCount(), 2u) << c.name;
        }
        // Releasing here means the next case starts with no loaded meshes.
        manager().ReleaseLoadedMeshes();
    }
}

TEST_F(MeshChecksTest, DescribedTexturesNeedTheImageTheirPrimaryLineNames)
{
    // Primary names Lit.TGA while lit.tga is written, and no finding is expected, so the image
    // name is matched regardless of case; the missing Alpha image is not reported.
    Write("lit.texture.txt", "Alpha=lit_a.tga\r\nPrimary=Lit.TGA\r\n");
    Write("lit.tga", "image");
    Write("dark.texture.txt", "Primary=dark.tga\r\n");
    // A description with no Primary line raises nothing, even though its Alpha image is missing.
    Write("plain.texture.txt", "Alpha=plain_a.tga\r\n");
    Write("last.texture.txt", "Primary=last.tga");
    Write("textures.im", QuadMesh({"lit.texture", "dark.texture", "plain.texture", "last.texture"}));
    // Each finding names the missing image, then the texture that asked for it, then the mesh.
    ASSERT_NE(Check("textures.im"), nullptr);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            Error("$dod_mesh_load_texture", "dark.tga", "dark.texture", "textures.im"),
                            // A matching last line without its line end counts as well.
                            Error("$dod_mesh_load_texture", "last.tga", "last.texture", "textures.im"),
                        }));
}

TEST_F(MeshChecksTest, AttachmentPointsKeepTheTextAfterTheirLastSlashAndOfferComboboxChoices)
{
    // The three names have no slash, one slash and two slashes, so the trimming is tested at each
    // depth.
    Write("lamp.im", QuadMesh({}, {"a.bulb", "body/a.roof", "scene/lights/a.left"}));
    DODLib::MeshData* mesh = Check("lamp.im");
    ASSERT_NE(mesh, nullptr);
    std::vector<std::string> names;
    for (const MeshAttachment& point : mesh->GetAttachmentPoints())
        names.push_back(point.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.bulb", "a.roof", "a.left"}));
    EXPECT_EQ(mesh->GetAttachmentPointCount(), 3);
    // The trimmed name is registered as an "attachment" choice; the longer path after the first
    // slash is not.
    EXPECT_TRUE(manager().HasEntryFor(Zel::PString("a.left"), Zel::PString("attachment")));
    EXPECT_FALSE(manager().HasEntryFor(Zel::PString("lights/a.left"), Zel::PString("attachment")));
    // Released between validations: the next asset is offered nothing of it.
    manager().ReleaseLoadedMeshes();
    // Releasing empties box_ as well as the attachment choices.
    EXPECT_EQ(manager().GetMeshFor(&box_), nullptr);
    EXPECT_FALSE(manager().HasEntryFor(Zel::PString("a.left"), Zel::PString("attachment")));
}

TEST_F(MeshChecksTest, AnimationsLoadOntoTheLastMeshWhenTheirBonesAreInItsSkeleton)
{
    Write("man.im", BonedMesh());
    // The skeleton holds "root", yet "Root" loads, so bone names are matched regardless of case.
    Write("wave.kin", Animation({"Root"}));
    Write("tail.kin", Animation({"arm", "tail"}));
    // The first 30 bytes only, a file that exists but cannot be read as an animation; it is
    // reported the same way as a file that is gone.
    Write("torn.kin", Animation({"root"}).substr(0, 30));
    DODLib::MeshData* mesh = Check("man.im");
    ASSERT_NE(mesh, nullptr);
    // Bones are listed root first, each after its parent.
    ASSERT_EQ(mesh->GetBoneCount(), 2);
    EXPECT_STREQ(mesh->GetBones()[0].name.c_str(), "root");
    EXPECT_STREQ(mesh->GetBones()[1].name.c_str(), "arm");
    struct Case {
        const char* name;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"WAVE.kin", {}},
        {"tail.kin", {Error("$dod_mesh_animationfailedskeleton", "tail.kin")}},
        {"torn.kin", {Error("$dod_mesh_animationfailedres", "torn.kin")}},
        {"gone.kin", {Error("$dod_mesh_animationfailedres", "gone.kin")}},
    };
    for (const Case& c : cases) {
        DODLib::ErrorHandler::Instance()->Clear();
        // Checking an animation never returns a mesh; a successful one is added to the mesh
        // checked last.
        EXPECT_EQ(Check(c.name), nullptr);
        EXPECT_EQ(Errors(), c.errors) << c.name;
    }
    // Only the WAVE.kin case succeeded, and it is stored under its lower-case asset path.
    ASSERT_EQ(mesh->GetAnimations().size(), 1u);
    EXPECT_STREQ(mesh->GetAnimations()[0].c_str(), "shed/wave.kin");
}

TEST_F(MeshChecksTest, LodMeshesAreJudgedByTheirRealLevels)
{
    struct Case {
        int levels, lowestFaces;
        std::vector<const char*> notes;
    };
    // The low-poly note comes at 299 and 20 lowest-level faces but not at 300, the single-LOD note
    // only with one level, and the no-attachments note in every case.
    const Case cases[] = {
        {1,
         299,
         {"$dod_lm_performance_no_attachments", "$dod_lm_performance_single_lod", "$dod_lm_performance_low_poly"}},
        {4, 300, {"$dod_lm_performance_no_attachments"}},
        {2, 20, {"$dod_lm_performance_no_attachments", "$dod_lm_performance_low_poly"}},
    };
    for (const Case& c : cases) {
        Write("tower.lm", LodMesh(c.levels, c.lowestFaces));
        DODLib::ErrorHandler::Instance()->Clear();
        DODLib::Container top;
        // The top container is validated against a scenery config, and a "mesh-element" child is
        // made under it, so the LOD mesh is checked for that element instead of box_.
        top.Validate(ParseSoup("kind \"scenery\"\n"));
        DODLib::Container* element =
            top.CreateChildContainer(Zel::PString("default"), &top, Zel::PString("mesh-element"), 0, top.GetConfig());
        ASSERT_NE(element, nullptr);
        top.AddChild(element);
        // Cleared again so findings raised while building the containers are not counted.
        DODLib::ErrorHandler::Instance()->Clear();
        // A .lm file gives LOD mesh data, which exposes its level count and the face count of its
        // lowest level.
        auto* mesh = dynamic_cast<DODLib::LODMeshData*>(Check("tower.lm", element));
        ASSERT_NE(mesh, nullptr) << c.levels;
        EXPECT_EQ(mesh->GetLevelCount(), c.levels);
        EXPECT_EQ(mesh->GetLowestLevelFaces(), c.lowestFaces);
        std::vector<std::string> expected;
        for (const char* key : c.notes)
            expected.push_back(DODLib::FindingText(key, "tower.lm").c_str());
        // The notes come at level 2 and name only the file; none of them counts as an error.
        EXPECT_EQ(TextsOf(2), expected) << c.levels;
        EXPECT_TRUE(Errors().empty()) << c.levels;
    }
}

TEST_F(MeshChecksTest, AConfigLendingItsMeshesIsNotToldOfMeshesItDoesNotHold)
{
    // With animations skipped, a mesh or animation file that is absent raises nothing.
    manager().SetSkipAnimation(true);
    EXPECT_EQ(Check("gone.im"), nullptr);
    EXPECT_EQ(Check("gone.kin"), nullptr);
    EXPECT_TRUE(Errors().empty());
    // A file that is there but does not load is reported all the same.
    Write("junk.im", "not a mesh");
    EXPECT_EQ(Check("junk.im"), nullptr);
    EXPECT_EQ(Errors(), (std::vector<std::string>{Error("$dod_mesh_initialise_mesh", "junk.im")}));
}

// A LOD level described as a geometry configuration may hold any number of
// bones, here in one chain: the bones are listed root first, each after its
// parent, however long the chain.
TEST_F(MeshChecksTest, ASkeletonOfOneLongChainIsListedBoneByBone)
{
    constexpr int kBones = 60000;
    std::string chain = "version 1.00\nchunk body {\n material body.m.onetex {}\n"
                        " vertex \"0 0 0\" { uv \"0 0\"; normal \"0 0 1\" }\n"
                        " vertex \"1 0 0\" { uv \"1 0\"; normal \"0 0 1\" }\n"
                        " vertex \"0 1 0\" { uv \"0 1\"; normal \"0 0 1\" }\n indices \"0 1 2\"\n}\n"
                        "influence b0 { position \"0 0 0\" }\n";
    // Bone b has bone b-1 as parent, giving one chain 60000 bones deep.
    for (int b = 1; b < kBones; ++b)
        chain += "influence b" + std::to_string(b) + " { parent b" + std::to_string(b - 1) + " }\n";
    Write("chain.imtxt", chain);
    // The LOD description names the text geometry as its level 0.
    Write("chain.lm.txt", "version 1.00\nmesh 0 { name chain.imtxt }\n");
    DODLib::MeshData* mesh = Check("chain.lm.txt");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetBoneCount(), kBones);
    // Spot checks at the first, second, middle (30000) and last (59999) bone, each expected in
    // chain order.
    for (int b : {0, 1, kBones / 2, kBones - 1})
        EXPECT_EQ(std::string(mesh->GetBones()[size_t(b)].name.View()), "b" + std::to_string(b));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MeshChecksTest, AnAnimationNeedsAMeshWithAnInstance)
{
    Write("wave.kin", Animation({}));
    Write("body.pm", QuadMesh());
    // A progressive mesh is not supported and leaves nothing to animate.
    EXPECT_EQ(Check("body.pm"), nullptr);
    // The failed flag and the earlier findings are reset so only the animation's own finding is
    // compared.
    manager().SetMeshFailed(false);
    DODLib::ErrorHandler::Instance()->Clear();
    EXPECT_EQ(Check("wave.kin"), nullptr);
    // This finding names the full asset path, unlike the mesh findings, which name the file as it
    // was checked.
    EXPECT_EQ(Errors(), (std::vector<std::string>{Error("$dod_dm_animationfailed", "shed/wave.kin")}));
}

}  // namespace
}  // namespace TemplateTests

namespace TemplateTests {
namespace {

TEST_F(MeshChecksTest, OnlyTheNewestMeshIsMarkedAndASecondMeshOfAContainerReplacesItsFirst)
{
    Write("a.im", QuadMesh());
    Write("b.im", QuadMesh());
    DODLib::Container other;
    // The first mesh is checked for a different container so it is not replaced when b.im is
    // checked for box_.
    DODLib::MeshData* first = Check("a.im", &other);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->HasFlag(Zel::ParticleFlagHidden));
    DODLib::MeshData* second = Check("b.im");
    ASSERT_NE(second, nullptr);
    // Checking b.im moved the hidden flag from the first mesh to the second.
    EXPECT_FALSE(first->HasFlag(Zel::ParticleFlagHidden));
    EXPECT_TRUE(second->HasFlag(Zel::ParticleFlagHidden));
    // a.im again, now for box_: it replaces b.im in box_, while other keeps the first mesh.
    DODLib::MeshData* replacing = Check("a.im");
    ASSERT_NE(replacing, nullptr);
    EXPECT_EQ(manager().GetMeshFor(&box_), replacing);
    EXPECT_EQ(manager().GetMeshFor(&other), first);
    // The mesh checked last carries the flag even though its file was checked before.
    EXPECT_TRUE(replacing->HasFlag(Zel::ParticleFlagHidden));
}

}  // namespace
}  // namespace TemplateTests

namespace TemplateTests {
namespace {

TEST_F(MeshChecksTest, MeshesHangFromTheRootParticleUntilTheyAreReleased)
{
    Write("a.im", QuadMesh());
    Write("b.im", QuadMesh());
    // The root particle must exist before any mesh is checked.
    Zel::Particle* root = manager().GetRootParticle();
    ASSERT_NE(root, nullptr);
    DODLib::Container other;
    DODLib::MeshData* first = Check("a.im", &other);
    DODLib::MeshData* second = Check("b.im");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->parent, root);
    EXPECT_EQ(second->parent, root);
    // A replaced mesh leaves the scene with its object.
    DODLib::MeshData* third = Check("a.im");
    ASSERT_NE(third, nullptr);
    // first (held by other) and third remain; second, replaced in box_, is no longer a child of
    // the root.
    EXPECT_EQ(root->GetChildren().size(), 2u);
    manager().ReleaseLoadedMeshes();
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST_F(MeshChecksTest, TheInstanceIsAChildOfItsMeshAndGoesWithIt)
{
    Write("a.im", QuadMesh());
    Write("tower.lm", LodMesh(2, 300));
    for (const char* name : {"a.im", "tower.lm"}) {
        DODLib::MeshData* mesh = Check(name);
        ASSERT_NE(mesh, nullptr) << name;
        KorvelIndexedMeshInstance* instance = mesh->GetInstance();
        ASSERT_NE(instance, nullptr) << name;
        // The instance's parent is its mesh, and it is the mesh's only child, for both plain and
        // LOD meshes.
        EXPECT_EQ(instance->parent, mesh) << name;
        ASSERT_EQ(mesh->GetChildren().size(), 1u) << name;
        EXPECT_EQ(mesh->GetChildren()[0].get(), instance) << name;
        // Replaced and released: the instance is freed once, with its mesh.
        ASSERT_NE(Check(name), nullptr) << name;
    }
    manager().ReleaseLoadedMeshes();
}

TEST_F(MeshChecksTest, TheCamerasLightLightsEachRegisteredInstanceAndNoneWithoutACamera)
{
    Write("a.im", QuadMesh());
    Write("tower.lm", LodMesh(2, 300));
    DODLib::MeshData* unlit = Check("a.im");
    ASSERT_NE(unlit, nullptr);
    // With no camera set up, a mesh instance is given no lights.
    EXPECT_TRUE(unlit->GetInstance()->GetLights().empty());
    manager().ReleaseLoadedMeshes();

    meshContext_.previewCamera = new Zel::Camera("camera");
    // Setting up the render context with a preview camera is what gives the manager a light.
    ASSERT_TRUE(manager().InitialiseRenderContext(meshContext_));
    const Zel::ParallelLight* light = manager().GetLight();
    ASSERT_NE(light, nullptr);
    for (const char* name : {"a.im", "tower.lm"}) {
        DODLib::MeshData* mesh = Check(name);
        ASSERT_NE(mesh, nullptr) << name;
        KorvelIndexedMeshInstance* instance = mesh->GetInstance();
        // Each instance is given exactly the manager's light and starts marked as changed.
        EXPECT_EQ(instance->GetLights(), std::vector<const Zel::ParallelLight*>{light}) << name;
        EXPECT_TRUE(instance->IsLightingChanged()) << name;
        // Worked out now, and asked for again next time.
        const uint32_t before = instance->GetCalculationCount();
        // One update makes one calculation, and the changed mark stays set.
        mesh->UpdateLighting(meshKernel_.GetDisplay(), Zel::Viewport{}, Zel::Matrix4{}, false);
        EXPECT_EQ(instance->GetCalculationCount(), before + 1) << name;
        EXPECT_TRUE(instance->IsLightingChanged()) << name;
    }
    // The meshes go before the light they hold.
    manager().ReleaseLoadedMeshes();
}

// A validation releases after its checks and again with its container: only
// a release that follows a load trims the caches, and strings no one holds
// are freed once enough of them may have gathered, not after every asset.
TEST_F(MeshChecksTest, AReleaseAfterALoadFreesStringsOnceEnoughHaveGathered)
{
    Write("a.im", QuadMesh());
    auto leaveUnreferencedStrings = [](int count) {
        for (int i = 0; i < count; ++i)
            Zel::PString(("a name no one holds any more " + std::to_string(i)).c_str());
    };
    // A load and release come first, so the steps start right after a release that followed a
    // load.
    ASSERT_NE(Check("a.im"), nullptr);
    manager().ReleaseLoadedMeshes();
    struct Step {
        bool load;
        int newStrings;
        bool collected;
    } steps[] = {{true, 10, false}, {false, 30000, false}, {true, 0, true}};
    for (const Step& step : steps) {
        if (step.load) {
            ASSERT_NE(Check("a.im"), nullptr);
        }
        leaveUnreferencedStrings(step.newStrings);
        // The count is taken after the new strings exist, so a drop shows the release freed some
        // of them.
        const size_t before = Zel::PStringCache::Count();
        manager().ReleaseLoadedMeshes();
        EXPECT_EQ(manager().GetMeshFor(&box_), nullptr);
        EXPECT_EQ(Zel::PStringCache::Count() < before, step.collected)
            << "load " << step.load << ", new strings " << step.newStrings;
    }
}

TEST_F(MeshChecksTest, ASecondRenderContextReleasesTheMeshesHangingUnderTheFirst)
{
    Write("a.im", QuadMesh());
    meshContext_.previewCamera = new Zel::Camera("camera");
    ASSERT_TRUE(manager().InitialiseRenderContext(meshContext_));
    ASSERT_NE(Check("a.im"), nullptr);
    // The old root and light go; a mesh still hanging there would be freed
    // twice and would keep a dead light.
    ASSERT_TRUE(manager().InitialiseRenderContext(meshContext_));
    // After the second set-up the manager reports no light.
    EXPECT_EQ(manager().GetLight(), nullptr);
    DODLib::MeshData* again = Check("a.im");
    ASSERT_NE(again, nullptr);
    // A mesh checked after the second set-up is given no lights.
    EXPECT_TRUE(again->GetInstance()->GetLights().empty());
    manager().ReleaseLoadedMeshes();
}

}  // namespace
}  // namespace TemplateTests
