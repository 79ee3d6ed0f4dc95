/*
 * Runs the launch sequence and the count observer of AppDelegate against a faked desktop. The
 * fixture registers the composition, installs the fakes and hands the delegate its window; a
 * launch then leaves its calls in a journal, which the tests read for the order of steps, while
 * the fake view, window, run loop and log show the effects. Delayed tasks wait until a test runs
 * them. Tests that need another setup build a second desktop with its own delegate and install it
 * over the fixture's.
 */
#include "src/AppDelegate.h"
#include "src/Notif.h"
#include "src/WindowController.h"
#include "tests/fakes/FakeDesktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kCompositionPath = "/bundle/ravezavo.qtz";

class AppDelegateTest : public ::testing::Test {
protected:
    // Everything here has to be in place before a test launches: the launch looks the composition
    // up in the bundle, and it builds the view into the window that the delegate was given.
    void SetUp() override
    {
        desktop.platform.bundle->addResource("ravezavo", "qtz", kCompositionPath);
        desktop.install();
        delegate->setWindow(desktop.window.get());
    }

    void TearDown() override
    {
        // The hide timer and the position poll hold their targets while they are valid.
        for (const auto& scheduled : desktop.platform.runLoop->timers)
            scheduled.timer->invalidate();
    }

    // The journal without the entries that belong to the bridge's own work.
    std::vector<std::string> shellEntries() const
    {
        std::vector<std::string> entries;
        // rfind with position 0 can only match at the start, so this is a "starts with" test. An
        // entry that merely contains one of the prefixes further on is kept.
        for (const auto& entry : desktop.journal.entries)
            if (entry.rfind("center.", 0) != 0 && entry.rfind("runLoop.scheduleTimer", 0) != 0
                && entry.rfind("view.setValueForInputKey", 0) != 0)
                entries.push_back(entry);
        return entries;
    }

    // Gives the number of entries when nothing matches. A missing entry therefore sorts after all
    // the others, and a comparison with "less than" alone does not prove that its right side was
    // found.
    std::size_t firstIndexOf(const std::string& prefix) const
    {
        const auto& entries = desktop.journal.entries;
        const auto found = std::find_if(
            entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        return static_cast<std::size_t>(found - entries.begin());
    }

    // Members are destroyed in reverse order, so the delegate goes first, while the window it was
    // given and the fakes still exist. Keep the desktop declared above it.
    fakes::FakeDesktop desktop;
    // Has to be owned by a shared_ptr: the launch hands out a weak reference to it as the observer
    // and an owning one in the delayed task.
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

// The whole sequence, in its order: a step moved before another (the constraints before the view is in the
// content view, the tracking area before the bridge) shows here.
TEST_F(AppDelegateTest, LaunchRunsEveryStepInOrder)
{
    delegate->applicationDidFinishLaunching();

    EXPECT_THAT(shellEntries(),
        ElementsAre("window.setDelegate", "makeCompositionView 0,0,1280,720", "content.addSubview",
            std::string("view.loadCompositionFromFile ") + kCompositionPath, "log ovra.qtz has been loaded",
            "view.isRendering", "view.startRendering", "view.setTranslatesAutoresizingMaskIntoConstraints false",
            "content.addConstraints leading,trailing", "content.addConstraints top,bottom",
            "runLoop.dispatchAfter 500000000", "view.addObserverForKeyPath patch.Count.value 0x1",
            "content.addTrackingArea 0x283"));

    // The bridge starts between the observer and the tracking area: notifications first, then the probe,
    // which starts the one-second position poll.
    const std::size_t observer = firstIndexOf("view.addObserverForKeyPath");
    const std::size_t notifications = firstIndexOf("center.addObserver");
    const std::size_t poll = firstIndexOf("runLoop.scheduleTimer 1 repeating");
    const std::size_t tracking = firstIndexOf("content.addTrackingArea");
    EXPECT_LT(observer, notifications);
    EXPECT_LT(notifications, poll);
    EXPECT_LT(poll, tracking);
    // Being the last entry also proves that the tracking area was found at all, since a miss would
    // give the size itself and not one less. With the three comparisons above, that makes the
    // whole chain hold.
    EXPECT_EQ(tracking, desktop.journal.entries.size() - 1);
}

TEST_F(AppDelegateTest, LaunchWiresTheControllerViewAndBridgeTogether)
{
    delegate->applicationDidFinishLaunching();

    const auto controller = delegate->myController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->window().get(), desktop.window.get());
    EXPECT_EQ(desktop.window->delegate(), controller);

    const auto view = delegate->qcView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view, desktop.recordedView());
    EXPECT_THAT(desktop.window->content->subviews, ElementsAre(view));
    EXPECT_THAT(desktop.view()->translatesAutoresizingMaskIntoConstraintsCalls, ElementsAre(false));
    // Stops the test here if there are none, because the loops below would pass over an empty list
    // without checking anything.
    ASSERT_EQ(desktop.window->content->constraintBatches.size(), 2u);
    for (const auto& batch : desktop.window->content->constraintBatches)
        for (const auto& constraint : batch)
            EXPECT_EQ(constraint.item, view);

    ASSERT_TRUE(delegate->notif());
    EXPECT_EQ(delegate->notif()->qc(), view);

    ASSERT_EQ(desktop.view()->observations.size(), 1u);
    const auto& observation = desktop.view()->observations[0];
    // The view's record of its observer is weak, so it has to be locked for the comparison. An
    // expired one would give null and fail here.
    EXPECT_EQ(observation.observer.lock(), delegate);
    EXPECT_EQ(observation.keyPath, "patch.Count.value");
    EXPECT_EQ(observation.options, 1u);
    EXPECT_EQ(observation.context, nullptr);

    ASSERT_EQ(desktop.window->content->trackingAreas.size(), 1u);
    const auto& area = desktop.window->content->trackingAreas[0];
    EXPECT_EQ(area->options(), 0x283u);
    EXPECT_EQ(area->owner(), controller);
    EXPECT_EQ(area->rect(), desktop.window->frame());
}

// A bridge that is started before it has its view writes the probe's values nowhere.
TEST_F(AppDelegateTest, BridgeHasItsViewBeforeNotificationsAndProbe)
{
    std::vector<std::string> bridgeStartsWithoutView;
    // Called while the launch is still under way, so it sees what the delegate and the bridge hold
    // at the moment of each start. Looking after the launch could not tell a late view from one
    // that was there in time.
    desktop.journal.onEntry = [&](const std::string& entry) {
        if (entry.rfind("center.addObserver", 0) != 0 && entry.rfind("runLoop.scheduleTimer", 0) != 0)
            return;
        const auto notif = delegate->notif();
        if (!notif || !notif->qc() || notif->qc() != delegate->qcView())
            bridgeStartsWithoutView.push_back(entry);
    };
    delegate->applicationDidFinishLaunching();
    // The callback refers to a local list. Entries written during TearDown would otherwise reach
    // it after that list is gone.
    desktop.journal.onEntry = nullptr;

    // Without a start there is nothing for the callback to object to, and the empty list below
    // would prove nothing.
    EXPECT_NE(firstIndexOf("center.addObserver"), desktop.journal.entries.size()) << "the bridge never started";
    EXPECT_THAT(bridgeStartsWithoutView, IsEmpty());
}

// Our application loop ends only after the launch callback returns, so the sequence must stop at a failed
// load: otherwise it would log a success, render nothing and start the bridge for a closing display.
TEST_F(AppDelegateTest, FailedLoadLogsTerminatesAndStops)
{
    struct Case {
        const char* name;
        bool resourcePresent;
    };
    for (const Case& c : {Case {"composition does not load", true}, Case {"resource missing", false}}) {
        SCOPED_TRACE(c.name);
        // A fresh desktop and delegate for each case, so that the counts and the journal hold this
        // launch only.
        fakes::FakeDesktop failing;
        if (c.resourcePresent)
            failing.platform.bundle->addResource("ravezavo", "qtz", kCompositionPath);
        // The load fails in both cases. What differs is the path the view is asked to load: the
        // composition's, or an absent one when the bundle has no such resource.
        failing.prepareView = [](fakes::FakeCompositionView& view) { view.loadResult = false; };
        failing.install();
        auto app = std::make_shared<AppDelegate>();
        app->setWindow(failing.window.get());

        app->applicationDidFinishLaunching();

        ASSERT_EQ(failing.views.size(), 1u);
        // A missing resource does not end the launch early: the view is still made and asked to
        // load an absent path, and it is the failed load that leads to the log line and the
        // termination.
        EXPECT_THAT(failing.views[0]->loadedPaths,
            ElementsAre(c.resourcePresent ? std::optional<std::string>(kCompositionPath) : std::nullopt));
        EXPECT_THAT(failing.platform.log->lines(), ElementsAre("ovra.qtz failed to load"));
        EXPECT_EQ(failing.application->terminateCalls, 1);
        // As the last entry it shows that no journalled step came after the request to terminate.
        // The checks below name the steps that matter most.
        EXPECT_EQ(failing.journal.entries.back(), "application.terminate");
        EXPECT_EQ(failing.views[0]->startRenderingCalls, 0);
        EXPECT_THAT(failing.platform.runLoop->delayedTasks, IsEmpty());
        EXPECT_FALSE(app->notif());
        EXPECT_THAT(failing.window->content->trackingAreas, IsEmpty());
    }
}

TEST_F(AppDelegateTest, StartsRenderingOnlyWhenNotRenderingYet)
{
    for (const bool alreadyRendering : {false, true}) {
        SCOPED_TRACE(alreadyRendering ? "already rendering" : "not rendering");
        fakes::FakeDesktop run;
        run.platform.bundle->addResource("ravezavo", "qtz", kCompositionPath);
        // Set up through the hook because the view does not exist before the launch makes it, and
        // the launch asks for this state right after the load.
        run.prepareView = [&](fakes::FakeCompositionView& view) { view.rendering = alreadyRendering; };
        run.install();
        auto app = std::make_shared<AppDelegate>();
        app->setWindow(run.window.get());

        app->applicationDidFinishLaunching();

        EXPECT_EQ(run.views.at(0)->startRenderingCalls, alreadyRendering ? 0 : 1);
        // TearDown only goes through the timers of the fixture's own desktop, so those of this
        // local run loop have to be stopped here.
        for (const auto& scheduled : run.platform.runLoop->timers)
            scheduled.timer->invalidate();
    }
}

TEST_F(AppDelegateTest, FullScreenTaskIsHalfASecondAheadAndTogglesTheWindowOfThatMoment)
{
    delegate->applicationDidFinishLaunching();
    auto& tasks = desktop.platform.runLoop->delayedTasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].nanoseconds, 500000000);
    EXPECT_EQ(desktop.window->toggleFullScreenCalls, 0) << "the switch must wait for its time";

    // The task reads the window when it runs, not when it was scheduled.
    fakes::FakeWindow later(desktop.journal);
    // The delegate is given a plain pointer to a local window, and the last line of the test puts
    // the fixture's back before that window goes out of scope.
    delegate->setWindow(&later);
    desktop.platform.runLoop->runDelayedTasks();
    EXPECT_EQ(later.toggleFullScreenCalls, 1);
    EXPECT_EQ(desktop.window->toggleFullScreenCalls, 0);
    delegate->setWindow(desktop.window.get());
}

// The task keeps the delegate alive: dropping every other reference before it runs must not leave it with a
// dangling delegate (the sanitizer build shows a use after free).
TEST_F(AppDelegateTest, FullScreenTaskHoldsTheDelegate)
{
    delegate->applicationDidFinishLaunching();
    // A weak reference watches the delegate without keeping it alive, so after the reset the check
    // below shows that something else still owns it.
    const std::weak_ptr<AppDelegate> weak = delegate;
    delegate.reset();
    EXPECT_FALSE(weak.expired());
    desktop.platform.runLoop->runDelayedTasks();
    EXPECT_EQ(desktop.window->toggleFullScreenCalls, 1);
    // Drops any tasks still listed, and the references they captured, while the desktop is still
    // whole.
    desktop.platform.runLoop->delayedTasks.clear();
}

TEST_F(AppDelegateTest, CountChangeReachesTheObserverAndIsLogged)
{
    delegate->applicationDidFinishLaunching();
    // The launch has already logged its successful load. Cleared, so that the one line expected
    // below can only come from the change.
    desktop.platform.log->clear();

    // Goes the whole way through the observation that the launch registered, while the
    // parameterized test further down calls the handler directly.
    desktop.view()->changeOutput("Count", std::int64_t {3});

    EXPECT_THAT(desktop.platform.log->lines(), ElementsAre("patch.Count.value = 3"));
}

// One call of the handler: the key path it is told, what the view's Count output holds at that
// time, and the log lines that must follow, none where the key path is not its own.
struct ObservationCase {
    const char* name;
    std::string keyPath;
    platform::Value count;
    std::vector<std::string> expectedLines;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ObservationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ObservationHandlerTest : public AppDelegateTest, public ::testing::WithParamInterface<ObservationCase> { };

// The handler reads the count from the view (never from the change record) as a 32-bit integer, and answers
// only its own key path.
TEST_P(ObservationHandlerTest, LogsTheViewsCountForItsKeyPathOnly)
{
    const auto& c = GetParam();
    delegate->applicationDidFinishLaunching();
    desktop.platform.log->clear();
    // Put straight into the fake's outputs, so that the explicit call below is what sets the
    // handler off.
    desktop.view()->outputs["Count"] = c.count;

    // The change record carries 99, a count that no row expects. A handler that took its number
    // from the record instead of the view would fail in the rows that log something.
    delegate->observeValueForKeyPath(c.keyPath, nullptr, platform::KeyValueChange {std::int64_t {99}}, nullptr);

    EXPECT_EQ(desktop.platform.log->lines(), c.expectedLines);
}

// The largest 64-bit number has to end at 2147483647, the top of the 32-bit range; merely cutting
// off its upper half would give -1. 4.9 loses its fraction and becomes 4, and text counts by the
// number it starts with. The "near miss" key path differs by one trailing space, so the comparison
// has to be exact.
INSTANTIATE_TEST_SUITE_P(Observations, ObservationHandlerTest,
    ::testing::Values(ObservationCase {"three", "patch.Count.value", std::int64_t {3}, {"patch.Count.value = 3"}},
        ObservationCase {"negative", "patch.Count.value", std::int64_t {-7}, {"patch.Count.value = -7"}},
        ObservationCase {"real truncates", "patch.Count.value", 4.9, {"patch.Count.value = 4"}},
        ObservationCase {"wider than 32 bits saturates", "patch.Count.value",
            std::int64_t {std::numeric_limits<std::int64_t>::max()}, {"patch.Count.value = 2147483647"}},
        ObservationCase {"absent is zero", "patch.Count.value", std::monostate {}, {"patch.Count.value = 0"}},
        ObservationCase {
            "text with a number", "patch.Count.value", std::string("12 tracks"), {"patch.Count.value = 12"}},
        ObservationCase {"another output", "patch.Other.value", std::int64_t {3}, {}},
        ObservationCase {"near miss", "patch.Count.value ", std::int64_t {3}, {}},
        ObservationCase {"empty key path", "", std::int64_t {3}, {}}),
    [](const ::testing::TestParamInfo<ObservationCase>& param) {
        // GoogleTest takes only ASCII letters, digits and underscores in these names, so "real
        // truncates" becomes "real_truncates". Names must still differ after the replacement. The
        // cast in the loop matters because isalnum is undefined for negative char values.
        std::string name = param.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
