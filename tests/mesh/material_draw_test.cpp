// Korvel's seven materials drawn through the recording display: state restored after every draw, and the passes each light set-up calls for.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mesh/module_plugins_once.h"
#include "zel/display.h"
#include "zel/material_manager.h"
#include "zel/material_texture.h"
#include "zel/render_kernel.h"

namespace {

// Two of the four set-ups hold a spot light, and only those expect a spot pass.
enum class Lights { None, Parallel, ParallelAndSpot, SpotOnly };
// Which of the three material entry points a case calls.
enum class Call { Chunk, NumChunks, Primitives };

// The names only label failure messages.
const char* LightsName(Lights lights)
{
    switch (lights) {
    case Lights::None:
        return "no light";
    case Lights::Parallel:
        return "parallel";
    case Lights::ParallelAndSpot:
        return "parallel+spot";
    case Lights::SpotOnly:
        return "spot only";
    }
    return "?";
}

const char* CallName(Call call)
{
    return call == Call::Chunk ? "RenderChunk" : (call == Call::NumChunks ? "RenderNumChunks" : "RenderPrimitives");
}

// What one material draws: the vertex program of each pass of one chunk
// ("" for the fixed-function draw), whether RenderNumChunks draws all
// parallel passes before the spot passes, and whether RenderPrimitives draws.
struct MaterialCase {
    const char* type;
    const char* parallelProgram;  // null: one fixed-function pass whatever the lights
    const char* spotProgram;
    // True only for "tbumptex": RenderNumChunks draws both chunks' parallel passes, then both spot
    // passes. False means each chunk's passes come one after the other.
    bool parallelPassesFirst;
    // "tbumpgloss" and "tbumpenv" are expected to record no DrawPrims at all from
    // RenderPrimitives.
    bool drawsPrimitives;
    // The source factor expected in the spot pass's additive Blend event (a 1, b this factor, c
    // BlendOne). It is 0 for the fixed-function entries, which have no spot pass.
    int spotSourceFactor;
};

const MaterialCase kMaterials[] = {
    {"tbumptex", "KorvelBump_ParallelLight", "KorvelBump_SpotLight", true, true, Zel::BlendSrcAlpha},
    {"tbumpgloss", "KorvelBumpGloss_ParallelLight", "KorvelBumpGloss_SpotLight", false, false, Zel::BlendOne},
    {"tbumpenv", "KorvelBumpEnv_ParallelLight", "KorvelBumpEnv_SpotLight", false, false, Zel::BlendSrcAlpha},
    {"tonetexnoalpha", nullptr, nullptr, false, true, 0},
    {"tglossrust", nullptr, nullptr, false, true, 0},
    {"tmpfx", nullptr, nullptr, false, true, 0},
    {"nofogtex", nullptr, nullptr, false, true, 0},
};

// One kernel and display with a parallel light and a spot light; each test case builds its own
// Scene.
struct Scene {
    Zel::RenderKernel kernel{nullptr, 8.0f};
    // The display is bound from the kernel, so the kernel must stay declared first for member
    // initialisation order.
    Zel::Display& display = *kernel.GetDisplay();
    Zel::Viewport viewport;
    Zel::Light parallel;
    Zel::Light spot;
    Zel::Matrix16 modelView = Zel::kIdentityMatrix;

    Scene()
    {
        RegisterPluginsOnce();
        parallel.type = Zel::LightParallel;
        parallel.diffuse = {0.8f, 0.7f, 0.6f};
        parallel.specular = {1, 1, 1};
        parallel.ambient = {0.1f, 0.1f, 0.1f, 1};
        parallel.direction = {0, -1, 0};
        spot.type = Zel::LightSpot;
        spot.diffuse = {0.5f, 0.5f, 0.5f};
        spot.position = {0, 10, 0};
        spot.direction = {0, -1, 0};
        // Index 14 is set to -20 in both the view and the model-view, matching the camera placed
        // at z 20.
        viewport.view[14] = -20.0f;
        viewport.cameraPosition = {0, 0, 20};
        modelView[14] = -20.0f;
        // Non-default state the draws must give back as they found it.
        display.SetFog(3, 0.25f);
        display.SetGlobalAmbient({0.3f, 0.3f, 0.3f, 1});
        display.LoadModelView(modelView);
    }

    // The list points at this scene's own lights, so it is valid only while the scene lives.
    Zel::LightList LightsFor(Lights lights) const
    {
        switch (lights) {
        case Lights::None:
            return {};
        case Lights::Parallel:
            return {&parallel};
        case Lights::ParallelAndSpot:
            return {&parallel, &spot};
        case Lights::SpotOnly:
            return {&spot};
        }
        return {};
    }

    // A material of the type with every texture it draws with.
    Zel::Material* Make(const std::string& type, const std::string& name)
    {
        Zel::Material* material = nullptr;
        // The text after ".m." selects the material type; the tests then check GetTypeName against
        // it. A result of 0 is success.
        EXPECT_EQ(kernel.GetMaterialManager()->Request(name + ".m." + type, material), 0) << type;
        if (!material)
            return nullptr;
        // The material takes its own reference for each slot, so the local reference is dropped
        // once all four slots are set.
        auto* texture = new Zel::Texture("base.texture");
        for (int slot : {0, 8, 9, 12})
            material->SetTextureRef(slot, texture, 1.0f);
        texture->ReleaseReference();
        return material;
    }

    static Zel::GeometryChunk* Quad(Zel::Material* material)
    {
        // The chunk is filled below as four positions and six 16-bit indices.
        Zel::GeometryChunk* chunk = material->CreateGeometryChunk(4, 2, 6, 2, Zel::GeometryList, {});
        if (!chunk)
            return nullptr;
        const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        // Positions are written at the stream's stride, so the copy works whether the vertex data
        // is packed or interleaved.
        Zel::VertexStream stream = chunk->GetItem(Zel::ItemPosition);
        for (size_t v = 0; v < 4; ++v)
            std::memcpy(stream.data + v * stream.stride, positions[v], sizeof positions[v]);
        // Two triangles, 0-1-2 and 0-2-3, cover the unit square.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(chunk->GetIndices(), indices, sizeof indices);
        return chunk;
    }
};

// Builds the vertex programs expected in order. For "tbumptex" with a parallel and a spot light
// under RenderNumChunks, each chunk gives {P, S} and passes come first, so the result is {P, P, S,
// S}. "tbumpgloss" gives {P, S, P, S}. A fixed-function type gives {"", ""}.
std::vector<std::string> ExpectedPrograms(const MaterialCase& m, Lights lights, Call call)
{
    bool hasSpot = lights == Lights::ParallelAndSpot || lights == Lights::SpotOnly;
    std::vector<std::string> perChunk;
    // A fixed-function material draws one pass with no program, whatever the lights.
    if (!m.parallelProgram) {
        perChunk = {""};
    } else {
        perChunk = {m.parallelProgram};
        if (hasSpot)
            perChunk.push_back(m.spotProgram);
    }
    // RenderPrimitives draws one chunk's passes, or nothing for a material that skips it.
    if (call == Call::Primitives)
        return m.drawsPrimitives ? perChunk : std::vector<std::string>();
    if (call == Call::Chunk)
        return perChunk;
    // Without parallel-first ordering, the chunk pattern is simply repeated for the second chunk.
    std::vector<std::string> two;
    if (m.parallelPassesFirst && perChunk.size() == 2)
        return {perChunk[0], perChunk[0], perChunk[1], perChunk[1]};
    two = perChunk;
    two.insert(two.end(), perChunk.begin(), perChunk.end());
    return two;
}

// Seven materials times four light set-ups times three calls gives 84 cases, each in a fresh
// Scene.
TEST(MaterialDrawTest, EveryMaterialRestoresTheDisplayAndDrawsItsPassesUnderEveryLightSetUp)
{
    for (const MaterialCase& m : kMaterials) {
        for (Lights lights : {Lights::None, Lights::Parallel, Lights::ParallelAndSpot, Lights::SpotOnly}) {
            for (Call call : {Call::Chunk, Call::NumChunks, Call::Primitives}) {
                std::string what = std::string(m.type) + " / " + LightsName(lights) + " / " + CallName(call);
                Scene scene;
                Zel::Material* material = scene.Make(m.type, "case");
                ASSERT_NE(material, nullptr) << what;
                ASSERT_STREQ(material->GetTypeName(), m.type) << what;
                Zel::GeometryChunk* chunks[2] = {Scene::Quad(material), Scene::Quad(material)};
                ASSERT_TRUE(chunks[0] && chunks[1]) << what;
                Zel::LightList list = scene.LightsFor(lights);
                const Zel::LightList* lists[2] = {&list, &list};
                const Zel::Matrix16 matrices[2] = {scene.modelView, scene.modelView};
                const uint16_t range[3] = {0, 1, 2};

                // Snapshot taken before the call; the equality after it shows the draw gave back
                // fog, ambient and model-view unchanged.
                const Zel::DisplayState before = scene.display.GetState();
                scene.display.ClearEvents();
                if (call == Call::Chunk)
                    material->RenderChunk(&scene.display, &scene.viewport, chunks[0], &list, scene.modelView, -1);
                else if (call == Call::NumChunks)
                    material->RenderNumChunks(&scene.display, &scene.viewport, chunks, lists, matrices, 2, -1);
                else
                    material->RenderPrimitives(&scene.display, &scene.viewport, chunks[0], &list, scene.modelView, 3,
                                               range, 1, 4, -1);
                EXPECT_TRUE(scene.display.GetState() == before) << what;

                std::vector<std::string> drawn;
                const Zel::DisplayEventKind drawKind =
                    call == Call::Primitives ? Zel::DisplayEventKind::DrawPrims : Zel::DisplayEventKind::Draw;
                bool additive = false, fogOff = false;
                for (const Zel::DisplayEvent& event : scene.display.GetEvents()) {
                    if (event.kind == drawKind)
                        drawn.push_back(event.program);
                    // An additive Blend with this material's spot source factor marks the spot
                    // pass.
                    if (event.kind == Zel::DisplayEventKind::Blend && event.a == 1 && event.b == m.spotSourceFactor &&
                        event.c == Zel::BlendOne)
                        additive = true;
                    // A fog event with a 0 counts as the draw turning fog off.
                    if (event.kind == Zel::DisplayEventKind::Fog && event.a == 0)
                        fogOff = true;
                }
                EXPECT_EQ(drawn, ExpectedPrograms(m, lights, call)) << what;
                // A spot pass is expected only when the material has programs, a spot light is
                // present, and the call draws at all.
                bool spotPass = m.parallelProgram &&
                                (lights == Lights::ParallelAndSpot || lights == Lights::SpotOnly) &&
                                (call != Call::Primitives || m.drawsPrimitives);
                EXPECT_EQ(additive, spotPass) << what;
                if (spotPass) {
                    EXPECT_TRUE(fogOff) << what;
                }
                chunks[0]->ReleaseReference();
                chunks[1]->ReleaseReference();
                material->ReleaseReference();
            }
        }
    }
}

// The parallel pass carries the light and the material's colours into the
// program's registers; without a parallel light only the ambient remains.
TEST(MaterialDrawTest, BumpRegistersCarryTheStrongestParallelLightAndTheAmbient)
{
    Scene scene;
    Zel::Material* material = scene.Make("tbumptex", "registers");
    ASSERT_NE(material, nullptr);
    Zel::GeometryChunk* chunk = Scene::Quad(material);
    // Diffuse sum 0.3 against the scene light's 2.1, so the scene light must win.
    Zel::Light weaker = scene.parallel;
    weaker.diffuse = {0.1f, 0.1f, 0.1f};
    Zel::Light equal = scene.parallel;  // the same diffuse sum: the first one stays
    equal.specular = {0.5f, 0.5f, 0.5f};
    Zel::DisplayMaterial shiny = material->GetDisplayMaterial();
    // With a white material specular, register 2 carries the chosen light's specular unchanged.
    shiny.specular[0] = shiny.specular[1] = shiny.specular[2] = 1.0f;
    material->SetDisplayMaterialProperties(shiny);
    struct Case {
        const char* what;
        Zel::LightList lights;
        Zel::Vector4 diffuse;
        Zel::Vector4 specular;
    };
    const Zel::DisplayMaterial& colours = material->GetDisplayMaterial();
    // The chosen light's diffuse (0.8, 0.7, 0.6) times the material's diffuse, with the material's
    // alpha.
    const Zel::Vector4 lit = {0.8f * colours.diffuse[0], 0.7f * colours.diffuse[1], 0.6f * colours.diffuse[2],
                              colours.diffuse[3]};
    // In "other order", "equal" comes first and wins the tie, so its specular 0.5 shows. With only
    // a spot light, registers 0 and 2 fall to zero colour with alpha 1.
    const Case cases[] = {
        {"strongest of two", {&weaker, &scene.parallel}, lit, {1, 1, 1, 0.75f}},
        {"first of equals", {&scene.parallel, &equal}, lit, {1, 1, 1, 0.75f}},
        {"first of equals, other order", {&equal, &scene.parallel}, lit, {0.5f, 0.5f, 0.5f, 0.75f}},
        {"no parallel light", {&scene.spot}, {0, 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        scene.display.ClearEvents();
        material->RenderChunk(&scene.display, &scene.viewport, chunk, &c.lights, scene.modelView, -1);
        std::vector<Zel::Vector4> registers[3];
        for (const Zel::DisplayEvent& event : scene.display.GetEvents()) {
            // Only the first write to each of registers 0 to 2 is checked, and the parallel pass
            // makes it.
            if (event.kind == Zel::DisplayEventKind::CombReg && event.index < 3)
                registers[event.index].push_back(event.values);
        }
        ASSERT_FALSE(registers[0].empty()) << c.what;
        EXPECT_EQ(registers[0].front(), c.diffuse) << c.what;
        EXPECT_EQ(registers[2].front(), c.specular) << c.what;
        // Ambient: global ambient plus the parallel lights' ambient, times the
        // material's ambient, clamped; alpha 1.
        ASSERT_FALSE(registers[1].empty()) << c.what;
        EXPECT_EQ(registers[1].front()[3], 1.0f) << c.what;
    }
    chunk->ReleaseReference();
    material->ReleaseReference();
}

// "RustAge" and the gloss amount decide whether "tbumpgloss" draws at all and
// what its lerp register holds.
TEST(MaterialDrawTest, BumpGlossLerpFollowsGlossAmountAndRustAge)
{
    struct Case {
        float gloss;
        float rustAge;
        int draws;
        float lerp;
    };
    // With gloss 1, rust ages 0 and 0.25 draw once. An age of 0.5 or above draws nothing, and so
    // does a gloss amount of 0.
    const Case cases[] = {
        {1.0f, 0.25f, 1, 0.5f}, {1.0f, 0.0f, 1, 1.0f}, {1.0f, 0.5f, 0, 0}, {0.0f, 0.0f, 0, 0}, {1.0f, 0.75f, 0, 0}};
    for (const Case& c : cases) {
        Scene scene;
        Zel::Material* material = scene.Make("tbumpgloss", "lerp");
        ASSERT_NE(material, nullptr);
        auto* texture = new Zel::Texture("gloss.texture");
        material->SetTextureRef(9, texture, c.gloss);
        texture->ReleaseReference();
        Zel::GeometryChunk* chunk = Scene::Quad(material);
        float age = -1.0f;
        // A new chunk carries the property with value 0.
        ASSERT_TRUE(chunk->GetProperty("RustAge", age));
        EXPECT_EQ(age, 0.0f);
        chunk->SetProperty("RustAge", c.rustAge);
        Zel::LightList lights = {&scene.parallel};
        const Zel::DisplayState before = scene.display.GetState();
        scene.display.ClearEvents();
        material->RenderChunk(&scene.display, &scene.viewport, chunk, &lights, scene.modelView, -1);
        EXPECT_TRUE(scene.display.GetState() == before);
        int draws = 0;
        for (const Zel::DisplayEvent& event : scene.display.GetEvents())
            draws += event.kind == Zel::DisplayEventKind::Draw;
        EXPECT_EQ(draws, c.draws) << c.gloss << " " << c.rustAge;
        // The material's own ambient comes back after the draw.
        EXPECT_EQ(material->GetDisplayMaterial().ambient[0], Zel::DisplayMaterial().ambient[0]);
        chunk->ReleaseReference();
        material->ReleaseReference();
    }
}

// Without a viewport nothing is drawn and nothing changes.
TEST(MaterialDrawTest, BumpMaterialsDrawNothingWithoutAViewport)
{
    // Only the three program-driven bump types are checked; each gets a null viewport.
    for (const char* type : {"tbumptex", "tbumpgloss", "tbumpenv"}) {
        Scene scene;
        Zel::Material* material = scene.Make(type, "noviewport");
        ASSERT_NE(material, nullptr);
        Zel::GeometryChunk* chunk = Scene::Quad(material);
        Zel::LightList lights = {&scene.parallel};
        scene.display.ClearEvents();
        material->RenderChunk(&scene.display, nullptr, chunk, &lights, scene.modelView, -1);
        EXPECT_TRUE(scene.display.GetEvents().empty()) << type;
        chunk->ReleaseReference();
        material->ReleaseReference();
    }
}

}  // namespace

namespace {

// The last stage-0 constant colour a draw wrote.
Zel::Vector4 LastStageConstant(const Zel::Display& display)
{
    // Starts at -1 in every component, so a draw that wrote no stage-0 constant shows up clearly.
    Zel::Vector4 last = {-1, -1, -1, -1};
    for (const Zel::DisplayEvent& event : display.GetEvents()) {
        if (event.kind == Zel::DisplayEventKind::StageConst && event.index == 0)
            last = event.values;
    }
    return last;
}

// "tglossrust": the reflection fades with the rust age, then the rust tint
// takes over with an alpha that grows from 0.5 on.
TEST(MaterialDrawTest, GlossRustTurnsFromReflectionToRustAsTheRustAgeGrows)
{
    struct Case {
        float rustAge;
        Zel::Vector4 stage;  // stage-0 constant of the draw
    };
    // Reflectivity 0.8: the gloss colour is 0.8 x (1 - 2 x age) while above 1/255.
    const Case cases[] = {
        {0.0f, {0.8f, 0.8f, 0.8f, 0.8f}},
        {0.25f, {0.4f, 0.4f, 0.4f, 0.4f}},
        {0.5f, {0, 0, 0, 0}},  // rust tint without alpha; rgb checked below
        {0.75f, {0, 0, 0, 0.5f}},
        {1.0f, {0, 0, 0, 1.0f}},
    };
    // Each rust age gets a fresh scene and material, so the colours changed by one draw can't
    // carry over.
    for (const Case& c : cases) {
        Scene scene;
        Zel::Material* material = scene.Make("tglossrust", "rust");
        ASSERT_NE(material, nullptr);
        auto* reflection = new Zel::Texture("reflection.texture");
        material->SetTextureRef(9, reflection, 0.8f);
        reflection->ReleaseReference();
        Zel::GeometryChunk* chunk = Scene::Quad(material);
        chunk->SetProperty("RustAge", c.rustAge);
        Zel::LightList lights = {&scene.parallel};
        const Zel::DisplayState before = scene.display.GetState();
        scene.display.ClearEvents();
        material->RenderChunk(&scene.display, &scene.viewport, chunk, &lights, scene.modelView, -1);
        EXPECT_TRUE(scene.display.GetState() == before) << c.rustAge;
        Zel::Vector4 stage = LastStageConstant(scene.display);
        // Below age 0.5 every component is the faded gloss colour, e.g. age 0.25 gives 0.8 x (1 -
        // 0.5) = 0.4.
        if (c.rustAge < 0.5f) {
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(stage[k], c.stage[k], 1e-6) << c.rustAge;
            }
        } else {
            // From 0.5 on, alpha is 2 x (age - 0.5): 0.75 gives 0.5 and 1.0 gives 1.0.
            EXPECT_NEAR(stage[3], c.stage[3], 1e-6) << c.rustAge;
            // clamp(global ambient 0.3 + light ambient 0.1) x the material's ambient 0.2
            EXPECT_NEAR(stage[0], 0.4f * 0.2f, 1e-6) << c.rustAge;
        }
        // The colours the draw changed are the material's again.
        EXPECT_EQ(material->GetDisplayMaterial().ambient[0], Zel::DisplayMaterial().ambient[0]);
        chunk->ReleaseReference();
        material->ReleaseReference();
    }
}

// "nofogtex" blends with its own factors unless flag bit 1 says to leave
// blending alone; either way the display is given back as it was.
TEST(MaterialDrawTest, NoFogBlendsUnlessToldToLeaveBlendingAlone)
{
    // Flag value 2 leaves blending alone and flag value 1 turns culling off; all four combinations
    // are run.
    for (uint32_t flags : {0u, 1u, 2u, 3u}) {
        Scene scene;
        Zel::Material* material = scene.Make("nofogtex", "nofog");
        ASSERT_NE(material, nullptr);
        material->SetFlags(flags);
        Zel::GeometryChunk* chunk = Scene::Quad(material);
        const Zel::DisplayState before = scene.display.GetState();
        scene.display.ClearEvents();
        // No light list is passed; this fixed-function material draws without one.
        material->RenderChunk(&scene.display, &scene.viewport, chunk, nullptr, scene.modelView, -1);
        EXPECT_TRUE(scene.display.GetState() == before) << flags;
        bool blended = false, culledNone = false;
        for (const Zel::DisplayEvent& event : scene.display.GetEvents()) {
            blended = blended || (event.kind == Zel::DisplayEventKind::Blend && event.a == 1);
        }
        // Cull mode is not an event; check it inside the draw through Bind.
        material->Bind(&scene.display, &scene.viewport, 0);
        culledNone = scene.display.GetState().cullMode == 0;
        EXPECT_EQ(scene.display.GetState().fogMode, 0) << flags;
        material->Unbind(&scene.display, &scene.viewport, 0);
        EXPECT_EQ(blended, (flags & 2u) == 0) << flags;
        EXPECT_EQ(culledNone, (flags & 1u) != 0) << flags;
        // After Unbind, fog is back to the mode 3 the scene set.
        EXPECT_EQ(scene.display.GetState().fogMode, 3) << flags;
        chunk->ReleaseReference();
        material->ReleaseReference();
    }
}

}  // namespace
