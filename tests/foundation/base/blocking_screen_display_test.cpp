// The wait screen on the recording display, shown by a long main-thread wait for the data lock.
#include "foundation/base/blocking_screen_display.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/base/global_data_lock.h"
#include "foundation/base/process_values.h"
#include "support/temp_folder.h"
#include "support/test_images.h"
#include "zel/display.h"

namespace {

constexpr DataLockThreadId Holder = 202;
constexpr std::uint32_t KeyDown = 0x100, MouseMove = 0x200, Paint = 0x0F, Timer = 0x113;

// Each reading of the lock's clock is one second later.
std::uint64_t seconds = 0;
std::uint64_t SecondStepClock()
{
    return (seconds += 1000);
}

GlobalDataLock* lockUnderTest = nullptr;

class BlockingScreenDisplayTest : public KorvelTest::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        SetMainThreadId();
        display.SetTargetSize(1920, 1080);
        // States the screen changes, set to something else than it sets.
        display.SetViewport({10, 20, 300, 200});
        display.SetCullMode(2);
        display.SetBlendFunction(Zel::BlendSrcAlpha, Zel::BlendInvSrcAlpha);
        display.SetBlendEnable(true);
        display.SetAlphaTest(true);
        display.SetMatrixMode(1);
        display.LoadModelView({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
        BlockingScreen::Instance().SetRenderTarget(&target);
        lockUnderTest = &lock;
        lock.SetClock(&SecondStepClock);
        // The holder lets go once the screen was drawn a second time (30 s).
        lock.SetWaitScreenHook([](DataLockWaitScreenStep step) {
            BlockingScreenDataLockStep(step);
            if (step == DataLockWaitScreenStep::Redraw)
                lockUnderTest->Release(Holder);
        });
    }
    void TearDown() override { BlockingScreen::Instance().SetRenderTarget(nullptr); }

    std::vector<const Zel::DisplayEvent*> EventsOf(Zel::DisplayEventKind kind) const
    {
        std::vector<const Zel::DisplayEvent*> found;
        for (const Zel::DisplayEvent& event : display.GetEvents())
            if (event.kind == kind)
                found.push_back(&event);
        return found;
    }

    void WaitForTheHolder()
    {
        ASSERT_TRUE(lock.TryAcquire(Holder, true));
        ASSERT_TRUE(lock.Acquire(CurrentThreadId(), false));
        lock.Release(CurrentThreadId());
    }

    Zel::Display display;
    BlockingScreenDisplayTarget target{display, folder_.Root()};
    GlobalDataLock lock;
};

TEST_F(BlockingScreenDisplayTest, ALongWaitDrawsThePictureKeepsTheDisplayStateAndHidesIt)
{
    folder_.MakeFolder("data");
    folder_.MakeFile("data/BlockingScreen.jpg", TestImages::Jpeg(64, 32));
    for (std::uint32_t message : {KeyDown, Paint, MouseMove, Timer})
        display.PostWindowMessage(message);
    const Zel::DisplayState before = display.GetState();
    display.ClearEvents();

    WaitForTheHolder();

    EXPECT_TRUE(display.GetState() == before);
    // Shown once and redrawn once: two frames of 1/30 s, each one picture
    // covering the 1920 x 1080 target (scaled by 1.5, overhanging top and bottom).
    auto draws = EventsOf(Zel::DisplayEventKind::DrawUser);
    ASSERT_EQ(draws.size(), 2u);
    for (const Zel::DisplayEvent* draw : draws) {
        EXPECT_NE(draw->object, nullptr);
        EXPECT_EQ(draw->a, 6);
        EXPECT_EQ(draw->values, (Zel::Vector4{0.0f, -36.0f, 1920.0f, 1116.0f}));
    }
    auto frames = EventsOf(Zel::DisplayEventKind::FrameBegin);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0]->values[0], 1.0f / 30.0f);
    EXPECT_EQ(EventsOf(Zel::DisplayEventKind::FrameEnd).size(), 2u);
    EXPECT_FALSE(display.IsInFrame());
    // The redraw's pump dispatched what was not input and swallowed the rest.
    auto dispatched = EventsOf(Zel::DisplayEventKind::Dispatch);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0]->a, static_cast<int>(Paint));
    EXPECT_EQ(dispatched[1]->a, static_cast<int>(Timer));
    EXPECT_EQ(display.GetNumWindowMessages(), 0u);
    // Hidden: the picture's texture and material are gone.
    EXPECT_EQ(BlockingScreen::Instance().ShowCount(), 0);
    EXPECT_EQ(display.GetNumTextures(), 0u);
    EXPECT_EQ(display.GetNumStageStates(), 0u);
}

TEST_F(BlockingScreenDisplayTest, WithoutThePictureNothingIsDrawnAndInputIsStillSwallowed)
{
    display.PostWindowMessage(KeyDown);
    WaitForTheHolder();
    EXPECT_TRUE(EventsOf(Zel::DisplayEventKind::DrawUser).empty());
    EXPECT_EQ(display.GetNumWindowMessages(), 0u);
    EXPECT_EQ(display.GetNumTextures(), 0u);
}

// A frame the host already opened is ended by the picture and a new one opened for the host.
TEST_F(BlockingScreenDisplayTest, InsideAnOpenFrameTheHostGetsANewOne)
{
    folder_.MakeFolder("data");
    folder_.MakeFile("data/BlockingScreen.jpg", TestImages::Jpeg(16, 16));
    ASSERT_TRUE(target.LoadPicture("BlockingScreen.jpg", "data"));
    ASSERT_TRUE(display.BeginFrame(0.1f));
    display.ClearEvents();
    target.DrawPicture(BlockingScreenPictureRect(0, 1920, 1080));
    EXPECT_TRUE(display.IsInFrame());
    std::vector<Zel::DisplayEventKind> order;
    for (const Zel::DisplayEvent& event : display.GetEvents())
        if (event.kind == Zel::DisplayEventKind::DrawUser || event.kind == Zel::DisplayEventKind::FrameBegin ||
            event.kind == Zel::DisplayEventKind::FrameEnd)
            order.push_back(event.kind);
    EXPECT_EQ(order,
              (std::vector<Zel::DisplayEventKind>{Zel::DisplayEventKind::DrawUser, Zel::DisplayEventKind::FrameEnd,
                                                  Zel::DisplayEventKind::FrameBegin}));
}

}  // namespace
