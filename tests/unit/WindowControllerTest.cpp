// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "src/WindowController.h"
#include "tests/fakes/FakeDesktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop.install();
        desktop.window->setDelegate(controller);
    }

    void TearDown() override
    {
        if (const auto pending = controller->timer())
            pending->invalidate();
    }

    int validTimers() const
    {
        int count = 0;
        for (const auto& scheduled : desktop.platform.runLoop->timers)
            count += scheduled.timer->isValid() ? 1 : 0;
        return count;
    }

    fakes::FakeDesktop desktop;
    std::shared_ptr<WindowController> controller = std::make_shared<WindowController>(
        std::shared_ptr<platform::Window>(std::shared_ptr<void>(), desktop.window.get()));
};

TEST_F(WindowControllerTest, MovementSchedulesATwoSecondOneShotTimerOnTheController)
{
    controller->mouseMoved({});
    ASSERT_EQ(desktop.platform.runLoop->timers.size(), 1u);
    const auto& timer = desktop.platform.runLoop->timers[0].timer;
    EXPECT_EQ(timer->timeInterval(), 2.0);
    EXPECT_FALSE(timer->repeats());
    EXPECT_EQ(timer->target(), controller);
    EXPECT_EQ(controller->timer(), timer);
}

// The cursor auto-hide: idle and counting, driven by movements and the clock.
struct Step {
    enum Kind { move, wait } kind;
    double seconds = 0;
    int hidesAfter; // cursor hides so far
    bool countingAfter; // a timer is pending
};

struct AutoHideCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const AutoHideCase& c, std::ostream* out)
{
    *out << c.name;
}

class AutoHideTest : public WindowControllerTest, public ::testing::WithParamInterface<AutoHideCase> { };

TEST_P(AutoHideTest, FollowsTheStateTable)
{
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.kind == Step::move)
            controller->mouseMoved({});
        else
            desktop.platform.runLoop->advance(step.seconds);
        EXPECT_EQ(desktop.cursor->hides(), step.hidesAfter);
        EXPECT_EQ(controller->timer() != nullptr, step.countingAfter);
        // At most one hide timer is ever pending.
        EXPECT_EQ(validTimers(), step.countingAfter ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(PointerSequences, AutoHideTest,
    ::testing::Values(AutoHideCase {"NoMovementNeverHides", {{Step::wait, 10, 0, false}}},
        AutoHideCase {"RestHidesTwoSecondsAfterTheMove",
            {{Step::move, 0, 0, true}, {Step::wait, 1.999, 0, true}, {Step::wait, 0.001, 1, false},
                {Step::wait, 10, 1, false}}},
        AutoHideCase {"EachMoveRestartsTheCountdown",
            {{Step::move, 0, 0, true}, {Step::wait, 1.5, 0, true}, {Step::move, 0, 0, true}, {Step::wait, 1.5, 0, true},
                {Step::move, 0, 0, true}, {Step::wait, 1.999, 0, true}, {Step::wait, 0.001, 1, false}}},
        AutoHideCase {"MovingAgainAfterHidingCountsAgain",
            {{Step::move, 0, 0, true}, {Step::wait, 2, 1, false}, {Step::move, 0, 1, true},
                {Step::wait, 2, 2, false}}}),
    [](const ::testing::TestParamInfo<AutoHideCase>& param) { return std::string(param.param.name); });

TEST_F(WindowControllerTest, HideMouseHidesUntilTheMouseMovesAndEmptiesTheTimer)
{
    controller->mouseMoved({});
    desktop.platform.runLoop->advance(2);
    EXPECT_THAT(desktop.cursor->calls, ElementsAre(true));
    EXPECT_EQ(controller->timer(), nullptr);
}

// The resizable flag is set for the entry into full screen and cleared after it, whatever it was before; the
// other flags stay as they were. The cursor is hidden before the flag is cleared.
TEST_F(WindowControllerTest, FullScreenEntrySetsThenClearsTheResizableFlagOnly)
{
    const std::uint64_t masks[] = {0, 8, 1 | 2 | 4, 1 | 2 | 4 | 8, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
    for (const std::uint64_t before : masks) {
        SCOPED_TRACE("mask before " + std::to_string(before));
        desktop.window->mask = before;
        desktop.window->styleMasksSet.clear();
        desktop.cursor->calls.clear();
        desktop.journal.entries.clear();

        desktop.window->enterFullScreen();

        EXPECT_THAT(desktop.window->styleMasksSet, ElementsAre(before | 8, (before | 8) & ~std::uint64_t {8}));
        EXPECT_EQ(desktop.window->mask, before & ~std::uint64_t {8});
        EXPECT_THAT(desktop.journal.entries,
            ElementsAre("window.setStyleMask " + std::to_string(before | 8), "cursor.setHiddenUntilMouseMoves true",
                "window.setStyleMask " + std::to_string(before & ~std::uint64_t {8})));
    }
}

// A countdown running when the window enters full screen is left alone: the cursor is hidden at the end of the
// entry, and again when the timer fires.
TEST_F(WindowControllerTest, CountdownSurvivesTheEntryIntoFullScreen)
{
    controller->mouseMoved({});
    desktop.platform.runLoop->advance(1);
    const auto pending = controller->timer();

    desktop.window->enterFullScreen();
    EXPECT_EQ(desktop.cursor->hides(), 1);
    EXPECT_EQ(controller->timer(), pending);
    EXPECT_TRUE(pending->isValid());

    desktop.platform.runLoop->advance(1);
    EXPECT_EQ(desktop.cursor->hides(), 2);
    EXPECT_EQ(controller->timer(), nullptr);
}

} // namespace
