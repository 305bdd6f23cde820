// Mesh materials: colour rules by version, decorated names, fallbacks, texture paths and the missing-texture list.
#include <gtest/gtest.h>

#include "mesh/mesh_load_fixture.h"
#include "support/temp_folder.h"
#include "zel/config_data.h"
#include "zel/display.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

// Three cases trace the version rule: version 102 with power 40 gives power 10 and specular 0;
// version 103 with power 4 gives power 10; version 103 with power 40 keeps 40. Both version 103
// cases keep specular at 1.
TEST(MeshMaterialsTest, ColoursFollowTheRecordVersion)
{
    // Each case pairs the written version and power with the power and first specular component
    // the loaded display material must show.
    struct Case {
        int32_t version;
        float power;
        float expectedPower;
        float expectedSpecular;
    } cases[] = {{102, 40, 10, 0}, {103, 4, 10, 1}, {103, 40, 40, 1}};
    for (const Case& c : cases) {
        ImFile file;
        file.chunks.push_back(KorvelTest::QuadChunk());
        KorvelTest::ImMaterial& m = file.chunks[0].material;
        m.version = c.version;
        m.power = c.power;
        m.specular[0] = m.specular[1] = m.specular[2] = 1;
        // Every case expects each emissive component at half its written value: 0.8 becomes 0.4,
        // 0.6 becomes 0.3 and 0.4 becomes 0.2.
        m.emissive[0] = 0.8f, m.emissive[1] = 0.6f, m.emissive[2] = 0.4f;
        m.opacity = 0.5f;
        // Only bit 0 of the flags is checked, so flag 7 has to leave that bit set after loading.
        m.flag = 7;
        m.properties = {{"RustAge", "3"}};
        MeshLoad load;
        // The version is streamed into each failure message so that a failing case can be told
        // apart inside the loop.
        ASSERT_EQ(load.Load(file), MeshOk) << c.version;
        const Zel::Material* material = load.definition->GetMaterial(0);
        const Zel::DisplayMaterial& colours = material->GetDisplayMaterial();
        EXPECT_EQ(colours.power, c.expectedPower) << c.version;
        EXPECT_EQ(colours.specular[0], c.expectedSpecular) << c.version;
        EXPECT_FLOAT_EQ(colours.emissive[0], 0.4f);
        EXPECT_FLOAT_EQ(colours.emissive[1], 0.3f);
        EXPECT_FLOAT_EQ(colours.emissive[2], 0.2f);
        EXPECT_EQ(material->GetOpacity(), 0.5f);
        EXPECT_EQ(material->GetFlags() & 1u, 1u);
        ASSERT_EQ(material->GetNumProperties(), 1u);
        EXPECT_EQ(material->GetProperty(0).second, "3");
    }
}

// With fallback materials allowed, an unknown material type still loads, but as an "onetex"
// material that keeps the requested name and is recorded as missing.
TEST(MeshMaterialsTest, FallbackKeepsTheAskedNameAndListsItMissing)
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk("wood.m.tbumpgloss"));
    MeshLoad load;
    // The owner string becomes the first part of the material's request name.
    load.resource.owner = "<kuid:1:2>";
    load.resource.allowFallbackMaterials = true;
    ASSERT_EQ(load.Load(file), MeshOk);
    const Zel::Material* material = load.definition->GetMaterial(0);
    EXPECT_EQ(material->GetCreationType(), "onetex");
    // The request name joins the owner, a folder part and the stored name with '*' separators.
    EXPECT_EQ(material->GetRequestName(), "<kuid:1:2>*assets/shed*wood.m.tbumpgloss");
    ASSERT_EQ(load.resource.missingMaterialNames.size(), 1u);
    // The missing list holds the full request name, not the short stored name.
    EXPECT_EQ(load.resource.missingMaterialNames[0], material->GetRequestName());
    // The definition keeps the name exactly as the file wrote it, whatever fallback was made.
    EXPECT_EQ(load.definition->GetStoredMaterialName(0), "wood.m.tbumpgloss");
}

// Texture files are looked up in the mesh's own folder, whatever folder the material names. Names
// that cannot be loaded end up in the definition's missing list.
TEST(MeshMaterialsTest, TexturesResolveBesideTheMeshAndFailuresAreListedOnce)
{
    KorvelTest::TempFolder tree;
    // Only this texture and the description for "roof" exist; "env" and "gone" are absent.
    tree.MakeFile("shed/wood.texture", "x");
    tree.MakeFile("shed/roof.texture.txt", "Primary=roof.tga");
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk("a.m.onetex"));
    // The "maps/" folder is dropped, so slot 0 is found as shed/wood.texture. Slot 5 never shows
    // in the missing list, so it is not loaded for an "onetex" material.
    file.chunks[0].material.textures = {{0, "maps/wood.texture", 0}, {5, "ignored.texture", 0}};
    file.chunks.push_back(KorvelTest::QuadChunk("b.m.gloss"));
    // The roof texture is absent from the missing list, so its ".texture.txt" description
    // satisfies it. The backslash folder of "sky\\env.texture" is dropped as well, giving
    // shed/env.texture with value 1.
    file.chunks[1].material.textures = {{0, "roof.texture", 0}, {9, "sky\\env.texture", 1}};
    file.chunks.push_back(KorvelTest::QuadChunk("c.m.onetex"));
    file.chunks[2].material.textures = {{0, "gone.texture", 0}};
    MeshLoad load;
    load.resource.name = tree / "shed/shed.im";
    ASSERT_EQ(load.Load(file), MeshOk);
    Zel::FileTextureSource source;
    load.definition->LoadTextures(&source);
    // The entries appear in chunk order, chunk 1's env before chunk 2's gone. Each failing texture
    // appears once, with its slot and value kept.
    std::vector<TextureDefinition> expected = {{9, tree / "shed/env.texture", 1}, {0, tree / "shed/gone.texture", 0}};
    EXPECT_EQ(load.definition->GetMissingTextures(), expected);
    // With a full path as the mesh name, the result is a full path beside the mesh.
    EXPECT_EQ(ResolveTexturePath("maps/wood.tga", &load.resource), tree / "shed/wood.tga");
    MeshResource relative;
    relative.name = "assets/shed/shed.im";
    // A relative mesh name gives a relative texture path in the same folder.
    EXPECT_EQ(ResolveTexturePath("maps/wood.tga", &relative), "assets/shed/wood.tga");
}

// A mesh config sets the definition's options and, if its extension is available, rewrites the one
// material whose request name it quotes.
TEST(MeshMaterialsTest, MeshConfigOverridesTheOptionsAndOneMaterial)
{
    struct Case {
        const char* extension;
        bool applied;
    };
    // An extension the display lacks keeps the material entry from applying.
    for (const Case& c : {Case{"GL_ARB_vertex_program", true}, Case{"GL_NV_register_combiners", false}}) {
        SCOPED_TRACE(c.extension);
        KorvelTest::MeshLoad load;
        KorvelTest::ImFile file;
        file.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex"));
        file.chunks.push_back(KorvelTest::QuadChunk("glass.m.onetex"));
        ASSERT_EQ(load.Load(file), MeshOk);
        Zel::Material* before = load.definition->GetMaterial(1);
        const std::string requestName = before->GetRequestName();
        // The Material entry is keyed by material 1's request name and holds an Extension line
        // that each case varies.
        const std::string text = "Mesh options { SoftwareLighting true; DynamicIndex 1 }\n"
                                 "Material \"" +
                                 requestName +
                                 "\" {\n"
                                 "  Extension " +
                                 std::string(c.extension) +
                                 "\n"
                                 "  Type notex; Opacity 0.5; Diffuse \"0.1 0.2 0.3 1\"; Power 40\n"
                                 "  Blend mask; Flag 1; Property \"RustAge 0.7\"\n"
                                 "}\n";
        Zel::ConfigData root;
        std::string error;
        ASSERT_TRUE(Zel::ConfigParser().Parse(text, root, error)) << error;
        Zel::Display display;
        // The reference is taken before applying, so the test can check what happens to the old
        // array.
        RefArrayRef<Zel::Material> shared = load.definition->GetMaterials();
        // The return value tells whether the material entry applied. The options below are set in
        // both cases.
        EXPECT_EQ(load.definition->ApplyMeshConfig(root, 1, &load.materials, &display), c.applied);
        EXPECT_EQ(load.definition->GetOptions().softwareLighting, 1);
        EXPECT_EQ(load.definition->GetOptions().softwareLightingPresent, 1);
        EXPECT_EQ(load.definition->GetOptions().dynamicIndex, 1);
        Zel::Material* after = load.definition->GetMaterial(1);
        if (!c.applied) {
            EXPECT_EQ(after, before);
            // The untouched material keeps its loaded opacity of 1.
            EXPECT_EQ(after->GetOpacity(), 1.0f);
            continue;
        }
        // Another type: a new material takes the old one's place and name;
        // whoever shares the old array keeps it.
        EXPECT_NE(after, before);
        EXPECT_EQ(shared[1], before);
        EXPECT_EQ(after->GetCreationType(), "notex");
        EXPECT_EQ(after->GetRequestName(), requestName);
        EXPECT_EQ(after->GetOpacity(), 0.5f);
        EXPECT_FLOAT_EQ(after->GetDisplayMaterial().diffuse[1], 0.2f);
        // Ambient is not named in the entry, so the new material copies it from the old one.
        EXPECT_FLOAT_EQ(after->GetDisplayMaterial().ambient[0], before->GetDisplayMaterial().ambient[0]);
        EXPECT_EQ(after->GetDisplayMaterial().power, 40.0f);
        // "Blend mask" is expected to give alpha hint 2.
        EXPECT_EQ(after->GetAlphaHint(), 2);
        EXPECT_EQ(after->GetFlags() & 1u, 1u);
        ASSERT_EQ(after->GetNumProperties(), 1u);
        // The quoted "RustAge 0.7" is split into name and value, and the value is "0.7".
        EXPECT_EQ(after->GetProperty(0).second, "0.7");
        // Material 0 is named by no entry.
        EXPECT_FALSE(load.definition->ApplyMeshConfig(root, 0, &load.materials, &display));
    }
}

// Changing the type through the config makes a new material only when the type differs. In both
// cases the loaded textures, texture uses, load state and properties carry over.
TEST(MeshMaterialsTest, AMaterialOfAnotherTypeTakesOverTheLoadedTexturesAndProperties)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("shed/wood.texture", "x");
    struct Case {
        const char* type;
        bool replaced;
    };
    // "gloss" draws slot 0 as "onetex" does; the same type keeps the material.
    for (const Case& c : {Case{"gloss", true}, Case{"onetex", false}}) {
        SCOPED_TRACE(c.type);
        ImFile file;
        file.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex"));
        // Both entries use slot 0. Only wood.texture exists, so the second entry, with value 0.5,
        // fails to load.
        file.chunks[0].material.textures = {{0, "wood.texture", 0.25f}, {0, "gone.texture", 0.5f}};
        file.chunks[0].material.properties = {{"RustAge", "0.5"}};
        MeshLoad load;
        load.resource.name = tree / "shed/shed.im";
        ASSERT_EQ(load.Load(file), MeshOk);
        Zel::FileTextureSource source;
        load.definition->LoadTextures(&source);
        Zel::Material* before = load.definition->GetMaterial(0);
        // The second definition of slot 0 could not load: the first is drawn.
        Zel::Texture* drawn = before->GetTexture(0);
        ASSERT_NE(drawn, nullptr);
        // A copy of the use list is kept to compare with the material after the config is applied.
        const std::vector<Zel::Material::TextureUse> uses = before->GetTextures();

        Zel::ConfigData root;
        std::string error;
        ASSERT_TRUE(Zel::ConfigParser().Parse(
            "Material \"" + before->GetRequestName() + "\" { Type " + std::string(c.type) + " }\n", root, error))
            << error;
        Zel::Display display;
        // A Type-only entry has no Extension line, and it applies in both cases.
        ASSERT_TRUE(load.definition->ApplyMeshConfig(root, 0, &load.materials, &display));
        Zel::Material* after = load.definition->GetMaterial(0);
        EXPECT_EQ(after != before, c.replaced);
        EXPECT_EQ(std::string(after->GetTypeName()), c.type);
        // The replacement draws the same texture object, not a reloaded copy.
        EXPECT_EQ(after->GetTexture(0), drawn);
        ASSERT_EQ(after->GetTextures().size(), uses.size());
        for (size_t k = 0; k < uses.size(); ++k) {
            EXPECT_EQ(after->GetTextures()[k].file, uses[k].file);
            // Each use keeps its file, value and loaded flag in the same order, including the
            // failed second entry.
            EXPECT_EQ(after->GetTextures()[k].value, uses[k].value);
            EXPECT_EQ(after->GetTextures()[k].loaded, uses[k].loaded);
        }
        EXPECT_EQ(after->IsLoaded(), before->IsLoaded());
        ASSERT_EQ(after->GetNumProperties(), 1u);
        EXPECT_EQ(after->GetProperty(0).second, "0.5");
    }
}
