// Mesh resources: found by type through a resource database, loaded on lock with the kernel's display and materials, and making the instance of their kind.
#include <gtest/gtest.h>

#include <memory>

#include "mesh/compress_ascii_resource.h"
#include "mesh/indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/lm_writer.h"
#include "mesh/mesh_resources.h"
#include "mesh/pm_writer.h"
#include "mesh/skinned_mesh_fixture.h"
#include "support/temp_folder.h"
#include "support/test_images.h"
#include "zel/ascii_texture_resource.h"
#include "zel/material.h"
#include "zel/material_manager.h"
#include "zel/material_texture.h"
#include "zel/render_kernel.h"
#include "zel/resource_database.h"

namespace {

// The one-bone quad that the skinned variants below are built from.
KorvelTest::ImFile Skinned()
{
    return KorvelTest::OneBoneQuad();
}

// Holds a temporary folder with every mesh variant the tests look up, plus the kernel, material
// manager and resource database that locks load with.
struct Resources {
    KorvelTest::TempFolder tree;
    Zel::RenderKernel kernel{nullptr, 1.0f};
    Zel::MaterialManager materials;
    Zel::ResourceDatabase database{""};

    Resources()
    {
        // Mesh types are registered before any lookup, so that database.Get can make a mesh
        // resource from a file name.
        RegisterMeshResourceTypes();
        KorvelTest::ImFile quad;
        quad.chunks.push_back(KorvelTest::QuadChunk());
        tree.MakeFile("lok/a.im", KorvelTest::WriteIm(quad));
        // e.im is the same quad as a.im; c.lm.txt uses it for its second level.
        tree.MakeFile("lok/e.im", KorvelTest::WriteIm(quad));
        tree.MakeFile("lok/skinned.im", KorvelTest::WriteIm(Skinned()));
        KorvelTest::ImFile zeroBones = Skinned();
        zeroBones.maxBones = 0;  // influences, but no bones per chunk: a static instance
        tree.MakeFile("lok/zero.im", KorvelTest::WriteIm(zeroBones));
        KorvelTest::ImFile rootless = Skinned();
        rootless.influences.resize(2);
        rootless.influences[0].parent = "arm";
        rootless.influences[1].name = "arm";
        // Both influences name a parent, so the bones never reach a root. Such a mesh loads
        // without a skeleton.
        rootless.influences[1].parent = "root";
        tree.MakeFile("lok/rootless.im", KorvelTest::WriteIm(rootless));
        KorvelTest::LmFile lod;
        lod.levels = {KorvelTest::QuadLevel(0), KorvelTest::QuadLevel(50)};
        tree.MakeFile("lok/b.lm", KorvelTest::WriteLm(lod));
        // skinned.lm keeps the same two levels and adds a bone table plus weights for level 0.
        lod.boneTable = {{"root", ""}};
        lod.levels[0].weights = {{{0, {{0, 1.0f}}}}};
        tree.MakeFile("lok/skinned.lm", KorvelTest::WriteLm(lod));
        tree.MakeFile("lok/c.lm.txt", "version 1.00\nmesh 0 { name a.im }\nmesh 40 { name e.im }\n");
        // gone.im is never written, so this text LOD cannot load its second level.
        tree.MakeFile("lok/gone.lm.txt", "version 1.00\nmesh 0 { name a.im }\nmesh 40 { name gone.im }\n");
        KorvelTest::ImFile progressive = quad;
        KorvelTest::PmBlock block;
        block.levels = {{}, {{0, {{0, 1, 1, {0}}}}}};
        // The block is appended after the indexed mesh data to make a progressive mesh. The same
        // tail is added to the skinned, rootless and zero-bone variants below.
        progressive.tail = KorvelTest::WritePm(block);
        tree.MakeFile("lok/d.pm", KorvelTest::WriteIm(progressive));
        KorvelTest::ImFile skinnedProgressive = Skinned();
        skinnedProgressive.tail = progressive.tail;
        tree.MakeFile("lok/skinned.pm", KorvelTest::WriteIm(skinnedProgressive));
        rootless.tail = progressive.tail;
        tree.MakeFile("lok/rootless.pm", KorvelTest::WriteIm(rootless));
        zeroBones.tail = progressive.tail;
        tree.MakeFile("lok/zero.pm", KorvelTest::WriteIm(zeroBones));
    }

    // Looks the file up by its full path in the temporary folder. The result is null if the
    // database has nothing there or the resource is not a geometry resource. Passing false leaves
    // the kernel unset, which makes Lock fail.
    KorvelGeometryBaseResource* Get(const std::string& name, bool withKernel = true)
    {
        auto* resource = dynamic_cast<KorvelGeometryBaseResource*>(database.Get((tree / name).c_str()));
        if (resource && withKernel)
            resource->SetRenderKernel(&kernel, &materials);
        return resource;
    }
};

// Deleter for unique_ptr: it releases the resource's reference instead of deleting it.
struct Released {
    void operator()(Zel::Resource* resource) const { resource->ReleaseReference(); }
};
using ResourceRef = std::unique_ptr<KorvelGeometryBaseResource, Released>;

}  // namespace

TEST(MeshResourcesTest, EachKindLoadsOnLockAndMakesItsInstance)
{
    Resources resources;
    struct Case {
        const char* name;
        int id;
    };
    // Zero-bone meshes expect the same ids as their plain kinds (17 and 19). The text LOD, asked
    // for as "c.lm", expects the binary LOD's 21.
    const Case cases[] = {{"lok/a.im", 17}, {"lok/skinned.im", 18}, {"lok/zero.im", 17},
                          {"lok/d.pm", 19}, {"lok/skinned.pm", 20}, {"lok/zero.pm", 19},
                          {"lok/b.lm", 21}, {"lok/c.lm", 21},       {"lok/skinned.lm", 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRef resource(resources.Get(c.name));
        ASSERT_NE(resource, nullptr);
        // Lock returns 0 on success, and the result of the load is read separately.
        ASSERT_EQ(resource->Lock(), 0);
        EXPECT_EQ(resource->GetLastResult(), MeshOk);
        ASSERT_NE(resource->GetDefinition(), nullptr);
        EXPECT_GT(resource->CalculateDataSize(), 0u);
        std::unique_ptr<KorvelIndexedMeshInstance> instance(resource->CreateMeshInstance());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetID(), c.id);
        EXPECT_EQ(instance->GetResource(), resource.get());
        // The instance is destroyed before Unlock, and Unlock must then leave the resource
        // unlocked.
        instance.reset();
        EXPECT_TRUE(resource->Unlock());
        EXPECT_FALSE(resource->IsLocked());
    }
}

TEST(MeshResourcesTest, TypesAndResourcesTellTheSizesTheCacheCounts)
{
    Resources resources;
    // The text-conversion type is registered here so that its size can be looked up.
    CompressAsciiResource::RegisterType();
    EXPECT_EQ(Zel::GetResourceSize("korvel.im"), sizeof(KorvelIndexedMeshResource));
    EXPECT_EQ(Zel::GetResourceSize("korvel.pm"), sizeof(KorvelProgressiveMeshResource));
    EXPECT_EQ(Zel::GetResourceSize("korvel.lm"), sizeof(KorvelIndexedMeshLODResource));
    EXPECT_EQ(Zel::GetResourceSize("korvel.lm.txt"), sizeof(KorvelIndexedMeshLODResource));
    EXPECT_EQ(Zel::GetResourceSize("convert-tex.txt"), sizeof(CompressAsciiResource));
    // An unregistered type name reports size 0.
    EXPECT_EQ(Zel::GetResourceSize("no-such-type"), 0u);

    // The indexed and progressive resources count their own object; the LOD
    // resource keeps the engine's count. Without a definition there is no data.
    const struct {
        const char* name;
        uint64_t size;
    } cases[] = {{"lok/a.im", sizeof(KorvelIndexedMeshResource)},
                 {"lok/d.pm", sizeof(KorvelProgressiveMeshResource)},
                 {"lok/b.lm", sizeof(Zel::Resource)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRef resource(resources.Get(c.name));
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->CalculateSize(), c.size);
        // Before Lock there is no definition, so every kind reports 0 data.
        EXPECT_EQ(resource->CalculateDataSize(), 0u);
        ASSERT_EQ(resource->Lock(), 0);
        // Each kind's own estimate: a LOD's counts every level.
        const Zel::Resource& engine = *resource;
        const auto* lod = dynamic_cast<const KorvelIndexedMeshLODDefinition*>(resource->GetDefinition());
        EXPECT_EQ(engine.CalculateDataSize(),
                  lod ? lod->CalculateDataSize() : resource->GetDefinition()->CalculateDataSize());
        EXPECT_TRUE(resource->Unlock());
    }
}

TEST(MeshResourcesTest, LoadsThatFailMakeNoInstance)
{
    Resources resources;
    {
        // With no kernel set, Lock fails and no instance can be made.
        ResourceRef resource(resources.Get("lok/a.im", false));
        EXPECT_NE(resource->Lock(), 0);
        EXPECT_EQ(resource->CreateMeshInstance(), nullptr);
    }
    {
        ResourceRef resource(resources.Get("lok/b.lm", false));
        // A kernel without a material manager fails with its own result code and builds no
        // definition.
        resource->SetRenderKernel(&resources.kernel, nullptr);
        EXPECT_NE(resource->Lock(), 0);
        EXPECT_EQ(resource->GetLastResult(), MeshNoMaterialManager);
        EXPECT_EQ(resource->GetDefinition(), nullptr);
    }
    for (const char* name : {"lok/rootless.im", "lok/rootless.pm"}) {
        SCOPED_TRACE(name);
        // A skinned mesh whose bones never reach a root has no skeleton.
        ResourceRef resource(resources.Get(name));
        ASSERT_EQ(resource->Lock(), 0);
        EXPECT_EQ(resource->GetDefinition()->GetSkeleton(), nullptr);
        EXPECT_EQ(resource->CreateMeshInstance(), nullptr);
        resource->Unlock();
    }
    {
        // A failed text load keeps what it built, and still makes no instance.
        ResourceRef resource(resources.Get("lok/gone.lm"));
        EXPECT_NE(resource->Lock(), 0);
        EXPECT_EQ(resource->GetLastResult(), MeshNoData);
        ASSERT_NE(resource->GetDefinition(), nullptr);
        EXPECT_EQ(resource->CreateMeshInstance(), nullptr);
    }
}

// Locking twice shows the difference: a binary load starts its missing-name list over, while a
// text load adds its names to the list it already has.
TEST(MeshResourcesTest, BinaryLoadsStartTheMissingNamesAfreshTextLoadsAddToThem)
{
    Resources resources;
    KorvelTest::ImFile odd;
    // An unknown material type is reported missing, but with fallback allowed the load still
    // succeeds.
    odd.chunks.push_back(KorvelTest::QuadChunk("odd.m.nosuchtype"));
    resources.tree.MakeFile("lok/odd.im", KorvelTest::WriteIm(odd));
    resources.tree.MakeFile("lok/odd.lm.txt", "version 1.00\nmesh 0 { name odd.im }\n");
    for (const char* name : {"lok/odd.im", "lok/odd.lm"}) {
        SCOPED_TRACE(name);
        ResourceRef resource(resources.Get(name));
        resource->SetAllowFallbackMaterials(true);
        ASSERT_EQ(resource->Lock(), 0);
        resource->Unlock();
        // The second Lock reloads. The text LOD ends with two names (one for each load), and the
        // binary mesh with one.
        ASSERT_EQ(resource->Lock(), 0);
        bool text = std::string(name) == "lok/odd.lm";
        EXPECT_EQ(resource->GetMissingMaterialNames().size(), text ? 2u : 1u);
        std::unique_ptr<KorvelIndexedMeshInstance> instance(resource->CreateMeshInstance());
        EXPECT_NE(instance, nullptr);
        instance.reset();
        resource->Unlock();
    }
}

// A texture is set on a material of the last level, and the mesh's IsAllLoaded state is then
// checked before and after LoadAll.
TEST(MeshResourcesTest, LoadAllAndIsAllLoadedFollowTheTexturesOfEveryLevelsMaterials)
{
    struct Case {
        const char* name;
        bool failed;  // the texture's image cannot be had
        bool loadAll;
        int stateBefore, stateAfter;  // IsAllLoaded before and after LoadAll
    };
    // A loadable texture waits at 5 until LoadAll loads it and the state becomes 0. A failed one
    // reads 1 both before and after, and LoadAll returns false.
    const Case cases[] = {
        {"lok/a.im", false, true, 5, 0}, {"lok/a.im", true, false, 1, 1}, {"lok/b.lm", false, true, 5, 0},
        {"lok/b.lm", true, false, 1, 1}, {"lok/d.pm", false, true, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.failed ? " failed" : ""));
        Resources resources;
        ResourceRef resource(resources.Get(c.name));
        ASSERT_NE(resource, nullptr);
        // Not loaded: the engine's own answer.
        EXPECT_FALSE(resource->LoadAll());
        // Before Lock, 4 is expected.
        EXPECT_EQ(resource->IsAllLoaded(), 4);
        ASSERT_EQ(resource->Lock(), 0);
        EXPECT_TRUE(resource->LoadAll());
        // Once locked, with no textures yet, everything counts as loaded.
        EXPECT_EQ(resource->IsAllLoaded(), 0);

        // The last level's (a LOD's second level's) material waits for its texture.
        Zel::Material* material = resource->GetDefinition()->GetMaterial(0);
        if (const auto* lod = dynamic_cast<const KorvelIndexedMeshLODDefinition*>(resource->GetDefinition())) {
            ASSERT_EQ(lod->GetLevelCount(), 2u);
            // For a LOD the texture goes on level 1's material, so the state must take every level
            // into account.
            material = lod->GetLevel(1).materials[0];
        }
        auto* texture = new Zel::Texture("wood.tga", false);
        texture->SetFailed(c.failed);
        ASSERT_EQ(material->SetTextureRef(0, texture, 0), 0);
        texture->ReleaseReference();
        EXPECT_EQ(resource->IsAllLoaded(), c.stateBefore);
        EXPECT_EQ(resource->LoadAll(), c.loadAll);
        EXPECT_EQ(resource->IsAllLoaded(), c.stateAfter);
        // The texture is loaded exactly when the mesh state afterwards is 0.
        EXPECT_EQ(material->GetTexture(0)->IsLoaded(), c.stateAfter == 0);
        EXPECT_TRUE(resource->Unlock());
    }
}

// A texture whose image comes from a resource of its own (the engine's
// texture resource of a ".texture.txt" description) loads by locking it: a
// description whose image is gone fails that lock, and the mesh's state is
// then a failure (1) instead of still loading (5).
TEST(MeshResourcesTest, ATexturesOwnResourceDecidesBetweenFailedAndStillLoading)
{
    struct Case {
        const char* description;
        bool loadAll;
        int stateAfter;  // IsAllLoaded after LoadAll
    };
    const Case cases[] = {{"lok/wood.texture.txt", true, 0}, {"lok/gone.texture.txt", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Resources resources;
        resources.tree.MakeFile("lok/wood.bmp", TestImages::Bmp24(4, 4));
        resources.tree.MakeFile("lok/wood.texture.txt", "Primary=wood.bmp\n");
        // gone.texture.txt names an image that is never written.
        resources.tree.MakeFile("lok/gone.texture.txt", "Primary=gone.bmp\n");
        ResourceRef resource(resources.Get("lok/a.im"));
        ASSERT_NE(resource, nullptr);
        ASSERT_EQ(resource->Lock(), 0);
        auto* image = new Zel::AsciiTextureResource(c.description, &resources.database);
        // The image resource reads its description from the temporary folder. Before any lock its
        // state is 4.
        image->SetSource(resources.tree / c.description, true);
        EXPECT_EQ(image->IsAllLoaded(), 4);
        auto* texture = new Zel::Texture(c.description, false);
        // The texture takes its image from this resource, and the local references are released
        // once the texture and material hold them.
        texture->SetResource(image);
        image->ReleaseReference();
        Zel::Material* material = resource->GetDefinition()->GetMaterial(0);
        ASSERT_EQ(material->SetTextureRef(0, texture, 0), 0);
        texture->ReleaseReference();
        // Not tried yet: waiting, whatever the file holds.
        EXPECT_EQ(resource->IsAllLoaded(), 5);
        EXPECT_EQ(resource->LoadAll(), c.loadAll);
        // After LoadAll, the texture's resource state and the mesh's state are the same value.
        EXPECT_EQ(texture->GetResourceState(), c.stateAfter);
        EXPECT_EQ(texture->IsLoaded(), c.loadAll);
        EXPECT_EQ(resource->IsAllLoaded(), c.stateAfter);
        EXPECT_TRUE(resource->Unlock());
    }
}
