// The recording display: capabilities, the state block a draw must restore, the event log and refusing factories.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "zel/display.h"
#include "zel/texture_combiner_manager.h"
#include "zel/vertex_program_manager.h"

namespace {

// Built-in program set text: a version line, then two program names that the tests below find by
// name in the "TestSet" set, then the program body after the API(common) line.
const char* const kSetText = "version 2.0\nprogram Test_Parallel\nprogram Test_Spot\nAPI(common)\n!!ARBvp1.0\nEND\n";
// Combiner text that declares constant 0 and no register 3, which is why a write to register 0
// succeeds and a write to register 3 is refused in the event test.
const char* const kCombinerText = "version 1.1\nconstant 0 LightDiff 0 0 0 1\nAPI(common)\nps.1.1\n";

TEST(DisplayTest, DefaultsAreWhatLoadingAndTheBumpMaterialsExpect)
{
    Zel::Display display;
    // Each of these capability numbers must start enabled; streaming the number names the one that
    // failed.
    for (int capability : {1, 17, 21})
        EXPECT_TRUE(display.GetCapability(capability)) << capability;
    EXPECT_FALSE(display.GetCapability(29));  // skinned product chunks lack the blend streams
    // Eight stages by default, which is the count the restore loop in the snapshot test walks.
    EXPECT_EQ(display.GetNumTextureStages(), 8);
    EXPECT_TRUE(display.HasHardwareBuffers());
    EXPECT_EQ(display.GetDefaultVertexColour(), 0xFFFFFFFFu);
    EXPECT_TRUE(display.CheckExtensionString("GL_ARB_vertex_program"));
    // A bare prefix of a listed extension name does not match.
    EXPECT_FALSE(display.CheckExtensionString("GL_ARB_vertex"));
    // A null name answers false rather than being looked up.
    EXPECT_FALSE(display.CheckExtensionString(nullptr));
    display.SetCapability(17, false);
    EXPECT_FALSE(display.GetCapability(17));
    // Asking for zero stages leaves one, so the stage count read back is never zero here.
    display.SetNumTextureStages(0);
    EXPECT_EQ(display.GetNumTextureStages(), 1);
}

// Every setter must reach the compared block: a material that leaves any one
// of them changed after a draw has to be caught by the snapshot comparison.
TEST(DisplayTest, EveryStateChangeShowsInTheSnapshotAndUndoingItRestoresEquality)
{
    // Both texts are registered first; the display's managers then look them up by these names.
    Zel::VertexProgramManager::RegisterBuiltInPrograms("TestSet", kSetText);
    Zel::TextureCombinerManager::RegisterBuiltInPrograms("TestComb", kCombinerText);
    Zel::Display display;
    // Each Lookup hands back a referenced handle; the ReleaseReference calls at the end of the
    // test balance it.
    Zel::VertexProgram* program = display.GetVertexProgramManager()->Lookup("Test_Spot", "TestSet", 99);
    Zel::TextureCombiner* combiner = display.GetTextureCombinerManager()->Lookup("TestComb");
    ASSERT_TRUE(program && combiner);
    int texture = 0;
    // Identity with one element changed, so the model-view, world and texture-matrix setters each
    // see a value that differs from their default.
    Zel::Matrix16 moved = Zel::kIdentityMatrix;
    moved[13] = 5.0f;
    // Snapshot of the untouched display; every case must leave the state unequal to it, and the
    // undo must bring it back.
    const Zel::DisplayState before = display.GetState();
    struct Case {
        const char* what;
        std::function<void(Zel::Display&)> change;
    };
    // Changes pile up on one display with no undo between them; the block after the loop reverts
    // them all together.
    const Case cases[] = {
        {"blend enable", [](Zel::Display& d) { d.SetBlendEnable(true); }},
        {"blend factors", [](Zel::Display& d) { d.SetBlendFunction(Zel::BlendSrcAlpha, Zel::BlendInvSrcAlpha); }},
        {"fog mode", [](Zel::Display& d) { d.SetFog(1, 0.0f); }},
        {"fog density", [](Zel::Display& d) { d.SetFog(0, 0.5f); }},
        {"alpha test", [](Zel::Display& d) { d.SetAlphaTest(true); }},
        {"depth write", [](Zel::Display& d) { d.SetDepthWrite(false); }},
        {"cull", [](Zel::Display& d) { d.SetCullMode(0); }},
        {"colour material", [](Zel::Display& d) { d.SetColourMaterial(2); }},
        {"lighting", [](Zel::Display& d) { d.SetLighting(false); }},
        {"ambient",
         [](Zel::Display& d) {
             // White ambient; the undo restores the value from the snapshot rather than from a
             // literal.
             d.SetGlobalAmbient({1, 1, 1, 1});
         }},
        {"stage 7 texture", [&](Zel::Display& d) { d.BindStage(7, &texture, 0); }},
        {"stage 3 state", [](Zel::Display& d) { d.BindStage(3, nullptr, 4); }},
        {"stage constant",
         [](Zel::Display& d) {
             // Stage constant on stage 1; the undo loop zeroes the constant on every stage.
             d.SetStageConstant(1, {0, 0, 0, 1});
         }},
        {"tex-coord generation", [](Zel::Display& d) { d.SetTextureMatrix(3, 2, Zel::kIdentityMatrix); }},
        {"texture matrix", [&](Zel::Display& d) { d.SetTextureMatrix(1, 0, moved); }},
        {"model-view", [&](Zel::Display& d) { d.LoadModelView(moved); }},
        {"world", [&](Zel::Display& d) { d.SetWorldMatrix(moved); }},
        {"vertex program", [&](Zel::Display& d) { d.BindVertexProgram(program); }},
        {"combiner", [&](Zel::Display& d) { d.BindCombiner(combiner); }},
    };
    // Each change runs in list order, and the streamed name identifies the case whose change did
    // not reach the compared block.
    for (const Case& c : cases) {
        c.change(display);
        EXPECT_FALSE(display.GetState() == before) << c.what;
    }
    // Undo in one go, as a material's restore step would.
    display.SetBlendEnable(false);
    // BlendOne and BlendZero are the factors that compare equal to the untouched snapshot.
    display.SetBlendFunction(Zel::BlendOne, Zel::BlendZero);
    // One call undoes both fog cases: mode back to 0 and density back to 0.
    display.SetFog(0, 0.0f);
    display.SetAlphaTest(false);
    display.SetDepthWrite(true);
    display.SetCullMode(1);
    display.SetColourMaterial(0);
    display.SetLighting(true);
    display.SetGlobalAmbient(before.globalAmbient);
    // All eight stages are reset, not only those touched (1, 3 and 7), with no texture, state 0, a
    // zero constant, generation 0 and the identity matrix.
    for (int stage = 0; stage < 8; ++stage) {
        display.BindStage(stage, nullptr, 0);
        display.SetStageConstant(stage, {0, 0, 0, 0});
        display.SetTextureMatrix(stage, 0, Zel::kIdentityMatrix);
    }
    display.LoadModelView(Zel::kIdentityMatrix);
    display.SetWorldMatrix(Zel::kIdentityMatrix);
    // Binding null clears the program and combiner that the last two cases bound.
    display.BindVertexProgram(nullptr);
    display.BindCombiner(nullptr);
    // Equality holds only if every field that a case changed is back at its starting value.
    EXPECT_TRUE(display.GetState() == before);
    // Releases the references taken by the two Lookup calls.
    program->ReleaseReference();
    combiner->ReleaseReference();
}

// A combiner register written through the display is part of the snapshot
// while that combiner is bound; binding (or unbinding) starts afresh.
TEST(DisplayTest, CombinerRegisterWritesShowInTheSnapshotOfTheBoundCombiner)
{
    Zel::TextureCombinerManager::RegisterBuiltInPrograms("TestComb", kCombinerText);
    Zel::Display display;
    Zel::TextureCombiner* combiner = display.GetTextureCombinerManager()->Lookup("TestComb");
    ASSERT_NE(combiner, nullptr);
    display.BindCombiner(combiner);
    // Snapshot with the combiner freshly bound and no register written yet.
    const Zel::DisplayState bound = display.GetState();
    // Register 0 is declared by the combiner text, so the write is accepted.
    ASSERT_TRUE(display.SetCombinerRegister(0, {0.25f, 0.5f, 0.75f, 1}));
    EXPECT_FALSE(display.GetState() == bound);
    // Binding the same combiner again drops the register write from the snapshot, so it equals the
    // freshly bound one.
    display.BindCombiner(combiner);
    EXPECT_TRUE(display.GetState() == bound);
    display.BindCombiner(nullptr);
    // Unbinding returns the whole block to a default-constructed state, because nothing else on
    // this display was changed.
    EXPECT_TRUE(display.GetState() == Zel::DisplayState());
    combiner->ReleaseReference();
}

TEST(DisplayTest, EventsRecordPassesWithTheBoundProgramsAndRegisterWritesReachTheHandles)
{
    Zel::VertexProgramManager::RegisterBuiltInPrograms("TestSet", kSetText);
    Zel::TextureCombinerManager::RegisterBuiltInPrograms("TestComb", kCombinerText);
    Zel::Display display;
    // With two stages only indices 0 and 1 are valid, so stage 2 below is out of range.
    display.SetNumTextureStages(2);
    int chunk = 0;
    // Nothing bound: the writes go nowhere and are not recorded.
    EXPECT_FALSE(display.SetVertexProgramLocal(5, {1, 2, 3, 4}));
    EXPECT_FALSE(display.SetCombinerRegister(0, {1, 1, 1, 1}));
    // A stage the display does not have is not touched.
    EXPECT_FALSE(display.BindStage(2, &chunk, 0));
    EXPECT_TRUE(display.GetEvents().empty());

    Zel::VertexProgram* program = display.GetVertexProgramManager()->Lookup("Test_Parallel", "TestSet", 99);
    Zel::TextureCombiner* combiner = display.GetTextureCombinerManager()->Lookup("TestComb");
    ASSERT_TRUE(program && combiner);
    display.BindVertexProgram(program);
    display.BindCombiner(combiner);
    EXPECT_TRUE(display.SetVertexProgramLocal(7, {0, -1, 0, 0}));
    EXPECT_TRUE(display.SetCombinerRegister(0, {0.5f, 0.5f, 0.5f, 1}));
    EXPECT_FALSE(display.SetCombinerRegister(3, {1, 1, 1, 1}));  // the text declares no register 3
    // The Draw event captures the names of the program and combiner bound at that moment, the
    // object pointer, and its third argument as b (36 here).
    display.Draw(&chunk, 4, 36, 0);
    display.BindVertexProgram(nullptr);
    // Drawn after the program is unbound, so this event records an empty program name; its fourth
    // argument appears as c (2 here).
    display.DrawPrimitives(&chunk, 4, 6, 2);

    using K = Zel::DisplayEventKind;
    const std::vector<Zel::DisplayEvent>& events = display.GetEvents();
    std::vector<K> kinds;
    for (const auto& event : events)
        kinds.push_back(event.kind);
    EXPECT_EQ(kinds,
              (std::vector<K>{K::BindVP, K::BindComb, K::VPLocal, K::CombReg, K::Draw, K::BindVP, K::DrawPrims}));
    EXPECT_EQ(events[4].program, "Test_Parallel");
    EXPECT_EQ(events[4].combiner, "TestComb");
    EXPECT_EQ(events[4].object, &chunk);
    EXPECT_EQ(events[4].b, 36);
    EXPECT_EQ(events[6].program, "");
    EXPECT_EQ(events[6].c, 2);
    // The accepted local write reached the program handle itself, while local 5, written when
    // nothing was bound, holds no value.
    ASSERT_NE(program->GetLocal(7), nullptr);
    EXPECT_EQ((*program->GetLocal(7))[1], -1.0f);
    EXPECT_EQ(program->GetLocal(5), nullptr);
    // The accepted register write is stored as the combiner's constant 0.
    EXPECT_EQ((*combiner->GetConstant(0))[0], 0.5f);
    EXPECT_STREQ(Zel::DisplayEventName(K::DrawPrims), "DrawPrims");
    // The combiner is unbound before the references are released.
    display.BindCombiner(nullptr);
    program->ReleaseReference();
    combiner->ReleaseReference();
}

TEST(DisplayTest, RefusedFactoriesGiveNoHandleAndTheOthersStillWork)
{
    using F = Zel::Display::Factory;
    // Each factory is refused in turn; a handle of 0 means refusal, and only the refused factory's
    // creator may return 0.
    for (F refused : {F::StageStates, F::VertexBuffers, F::IndexBuffers, F::VertexTypes}) {
        SCOPED_TRACE(static_cast<int>(refused));
        Zel::Display display;
        display.SetRefuse(refused, true);
        uint32_t state = display.CreateStageState({{1, 2}});
        uint32_t vertices = display.CreateStaticVertexBuffer(99, 100);
        uint32_t indices = display.CreateStaticIndexBuffer(300);
        uint32_t type = display.RegisterVertexType({1, 4, 15});
        EXPECT_EQ(state == 0, refused == F::StageStates);
        EXPECT_EQ(vertices == 0, refused == F::VertexBuffers);
        EXPECT_EQ(indices == 0, refused == F::IndexBuffers);
        EXPECT_EQ(type == 0, refused == F::VertexTypes);
        display.SetRefuse(refused, false);
        // Lifting the refusal lets stage states be made again, and even an empty list gets a
        // non-zero handle.
        EXPECT_NE(display.CreateStageState({}), 0u);
    }
}

TEST(DisplayTest, AFactoryCanRefusePartWayThroughAList)
{
    Zel::Display display;
    // An allowance of two: the first two creations succeed and every later one returns 0.
    display.SetRefuseAfter(Zel::Display::Factory::StageStates, 2);
    std::vector<uint32_t> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(display.CreateStageState({{i, i}}));
    EXPECT_NE(made[0], 0u);
    EXPECT_NE(made[1], 0u);
    EXPECT_EQ(made[2], 0u);
    EXPECT_EQ(made[3], 0u);
    // Refused creations are not counted among the live stage states.
    EXPECT_EQ(display.GetNumStageStates(), 2u);
    // Another factory's allowance is untouched.
    EXPECT_NE(display.CreateStaticIndexBuffer(3), 0u);
}

TEST(DisplayTest, HandlesAreDistinctAndReleasedOnce)
{
    Zel::Display display;
    // Handles come from one display; two creations give two different handles.
    uint32_t first = display.CreateStageState({{1, 2}, {3, 4}});
    uint32_t second = display.CreateStageState({{5, 6}});
    ASSERT_NE(first, second);
    ASSERT_NE(display.GetStageState(first), nullptr);
    // The stored state keeps every pair it was created from: two pairs here.
    EXPECT_EQ(display.GetStageState(first)->size(), 2u);
    EXPECT_EQ(display.GetNumStageStates(), 2u);
    EXPECT_TRUE(display.ReleaseStageState(first));
    EXPECT_FALSE(display.ReleaseStageState(first));  // a double release is seen, not ignored
    // A handle that was never issued is refused as well.
    EXPECT_FALSE(display.ReleaseStageState(12345));
    EXPECT_EQ(display.GetNumStageStates(), 1u);

    uint32_t buffer = display.CreateStaticVertexBuffer(99, 10);
    EXPECT_TRUE(display.ReleaseStaticBuffer(buffer));
    EXPECT_FALSE(display.ReleaseStaticBuffer(buffer));
    // With hardware buffers switched off, static buffer creation returns the 0 handle.
    display.SetHardwareBuffers(false);
    EXPECT_EQ(display.CreateStaticIndexBuffer(3), 0u);

    uint32_t type = display.RegisterVertexType({1, 4, 15, 27});
    // Registration is keyed on the item list: the same list gives the same handle, and a shorter
    // list gives a new one.
    EXPECT_EQ(display.RegisterVertexType({1, 4, 15, 27}), type);
    EXPECT_NE(display.RegisterVertexType({1, 4, 15}), type);
    display.SetRefuse(Zel::Display::Factory::VertexTypes, true);
    // A refusal blocks only new types; a list already registered still gets its handle.
    EXPECT_EQ(display.RegisterVertexType({1, 4, 15, 27}), type);  // known types stay known
    EXPECT_EQ(display.RegisterVertexType({}), 0u);
    // Two types in all: the refused empty list added none.
    EXPECT_EQ(display.GetNumVertexTypes(), 2u);
}

}  // namespace

namespace {

// Sets bit n for each item n, so items must lie in 0 to 31 for the shift to be defined; for
// example {1, 4, 15} gives 2 + 16 + 32768 = 32786.
uint32_t Bits(std::initializer_list<int> items)
{
    uint32_t bits = 0;
    for (int item : items)
        bits |= 1u << item;
    return bits;
}

// Asked by item bits or by item list, one item set is one vertex type,
// whichever way it was first asked; a refusal is not remembered.
TEST(DisplayTest, ItemBitsNameTheSameVertexTypeAsTheItemList)
{
    Zel::Display display;
    const uint32_t listed = display.RegisterVertexType({1, 4, 15});
    EXPECT_EQ(display.RegisterVertexTypeOfItems(Bits({1, 4, 15})), listed);
    EXPECT_EQ(display.RegisterVertexTypeOfItems(Bits({1, 4, 15})), listed);
    // A set asked for first by bits gets a new handle, and asking later by list finds that same
    // handle.
    const uint32_t byBits = display.RegisterVertexTypeOfItems(Bits({1, 2, 31}));
    EXPECT_NE(byBits, 0u);
    EXPECT_NE(byBits, listed);
    EXPECT_EQ(display.RegisterVertexType({1, 2, 31}), byBits);
    // An empty mask names no type and returns 0 without registering one, so the count stays at 2.
    EXPECT_EQ(display.RegisterVertexTypeOfItems(0), 0u);
    EXPECT_EQ(display.GetNumVertexTypes(), 2u);

    display.SetRefuse(Zel::Display::Factory::VertexTypes, true);
    // Refused while the factory refuses; the next block shows that the refusal is not stored for
    // that item set.
    EXPECT_EQ(display.RegisterVertexTypeOfItems(Bits({3})), 0u);
    EXPECT_EQ(display.RegisterVertexTypeOfItems(Bits({1, 4, 15})), listed);  // known types stay known
    display.SetRefuse(Zel::Display::Factory::VertexTypes, false);
    // Once the refusal is lifted the same bits succeed and become the third type.
    const uint32_t later = display.RegisterVertexTypeOfItems(Bits({3}));
    EXPECT_NE(later, 0u);
    EXPECT_EQ(display.RegisterVertexType({3}), later);
    EXPECT_EQ(display.GetNumVertexTypes(), 3u);
}

}  // namespace
