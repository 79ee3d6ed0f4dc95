/*
 * Runs the Qt side of the platform interfaces (interface-file parser, window, content view, run
 * loop, cursor) against real Qt objects, so a QGuiApplication must exist before a test starts.
 * Each test builds its own window or loop, pushes it with direct calls or hand-made Qt events, and
 * turns the event loop with QTest::qWaitFor until the effect shows. Small fakes for the delegate,
 * the views and the tracking owner record what reaches them. The installed backends and Qt's
 * override cursor are process-wide, so a test that sets them has to put them back before the next
 * one runs.
 */
#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/PlatformError.h"
#include "platform/qt/QtContentView.h"
#include "platform/qt/QtCursor.h"
#include "platform/qt/QtInterfaceFile.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/QuickItemHolder.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using platform::qt::InterfaceDescription;
using platform::qt::QtWindow;

using testsupport::RecordingLog;

// Installs the backends a test needs and empties them afterwards.
class BackendsScope {
public:
    // Replaces the whole installed set. The destructor installs an empty set, not the one found
    // here, so an inner scope would leave an outer one with nothing installed.
    explicit BackendsScope(platform::Backends backends) { platform::installBackends(std::move(backends)); }
    ~BackendsScope() { platform::installBackends({}); }
    // A copy would empty the backends at its own end while the first scope was still in use.
    BackendsScope(const BackendsScope&) = delete;
    BackendsScope& operator=(const BackendsScope&) = delete;
};

// The 640x480 size and the three menu keys are numbers and names the window, content and key tests
// below compare against; change them together.
InterfaceDescription windowDescription(bool resizable = true)
{
    InterfaceDescription description;
    description.delegateClass = "Test";
    description.windowWidth = 640;
    description.windowHeight = 480;
    description.windowResizable = resizable;
    description.menu = {
        {"Quit", "Ctrl+Q", "terminate"}, {"Toggle", "F11", "toggleFullScreen"}, {"Leave", "Escape", "leaveFullScreen"}};
    return description;
}

// ---- the main interface file ----------------------------------------------------------------------------

TEST(InterfaceFile, ReadsTheProgramsOwnFile)
{
    // The path is built from a compile-time source directory, so this reads the shipped resource
    // itself: editing its title, or the order or keys of its menu, fails here.
    const auto description = platform::qt::loadInterfaceFile(RAVEZAVO_SOURCE_DIR "/resources/MainMenu.interface");
    EXPECT_EQ(description.delegateClass, "AppDelegate");
    EXPECT_EQ(description.windowTitle, "ravezavo");
    // Key and action are joined into one string per item, so a single ordered match checks both
    // the pairing and the sequence of the menu.
    std::vector<std::string> keys;
    for (const auto& item : description.menu)
        keys.push_back(item.key + " " + item.action);
    EXPECT_THAT(keys, ::testing::ElementsAre("Ctrl+Q terminate", "F11 toggleFullScreen", "Escape leaveFullScreen"));
}

TEST(InterfaceFile, RefusesWhatItDoesNotUnderstandNamingTheLine)
{
    struct Case {
        const char* text;
        const char* expectedPart;
    };
    const Case cases[] = {
        {"delegate = A\nwindow.size = 100\n", "line 2"},
        {"delegate = A\nwindow.size = 0x100\n", "line 2"},
        {"delegate = A\nwindow.size = 99999x100\n", "line 2"},
        {"delegate = A\nwindow.resizable = maybe\n", "line 2"},
        {"delegate = A\nmenu = Quit | Ctrl+Q\n", "line 2"},
        {"delegate = A\nmenu = Quit | NoSuchKey | terminate\n", "line 2"},
        {"delegate = A\nmenu = Quit | Ctrl+Q | reboot\n", "unknown action"},
        {"delegate = A\ncolour = red\n", "unknown setting"},
        {"just words\n", "line 1"},
        {"# only a comment\n", "no delegate"},
        {"delegate =\n", "line 1"},
    };
    for (const Case& c : cases) {
        // Puts the offending text into the failure message; without it, a failed row of the table
        // could not be told from the others.
        SCOPED_TRACE(c.text);
        try {
            platform::qt::parseInterfaceDescription(c.text);
            // Reached only when parsing did not throw. ADD_FAILURE records the failure and lets
            // the loop go on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const platform::PlatformError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.expectedPart));
        }
    }
    // A file that cannot be opened is reported with the same exception type as a malformed one, so
    // a caller needs one handler for both.
    EXPECT_THROW(platform::qt::loadInterfaceFile("/nonexistent/MainMenu.interface"), platform::PlatformError);
}

// ---- the window -------------------------------------------------------------------------------------------

TEST(Window, ResizableFlagGovernsResizing)
{
    QtWindow window(windowDescription(true));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    // The other style bits are kept aside so that the exact comparison after clearing the flag
    // also proves that no other bit changed.
    const std::uint64_t others = window.styleMask() & ~platform::kWindowStyleMaskResizable;
    ASSERT_NE(window.styleMask() & platform::kWindowStyleMaskResizable, 0u);

    // A size other than the description's 640x480, so that the limits checked next can only have
    // come from the window's current size.
    window.quickWindow()->resize(800, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->size() == QSize(800, 600); }));

    // Clearing the flag fixes the window by setting minimum and maximum to the size it has at that
    // moment, here 800x600.
    window.setStyleMask(others);
    EXPECT_EQ(window.styleMask(), others);
    EXPECT_EQ(window.quickWindow()->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.quickWindow()->maximumSize(), QSize(800, 600));

    // Setting the flag again must lift both limits: the minimum falls to zero and the maximum
    // becomes too large to matter, tested loosely as more than 10000.
    window.setStyleMask(others | platform::kWindowStyleMaskResizable);
    EXPECT_EQ(window.quickWindow()->minimumSize(), QSize(0, 0));
    EXPECT_GT(window.quickWindow()->maximumSize().width(), 10000);
    // 700x500 is smaller than the former fixed size in both directions, so a minimum left behind
    // would stand in its way.
    window.quickWindow()->resize(700, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->size() == QSize(700, 500); }));
}

// Notes for each callback whether the window already counted as full screen, and changes the style
// mask from inside both callbacks, so the transition is also tested with a delegate that alters
// the window half way. It keeps a plain reference, so the window has to outlive every call made to
// it.
class RecordingDelegate final : public platform::WindowDelegate {
public:
    explicit RecordingDelegate(QtWindow& window)
        : window_(window)
    {
    }
    void windowWillEnterFullScreen() override
    {
        events.push_back(window_.isFullScreen() ? "will (already full screen)" : "will");
        window_.setStyleMask(window_.styleMask() | platform::kWindowStyleMaskResizable);
    }
    void windowDidEnterFullScreen() override
    {
        events.push_back(window_.isFullScreen() ? "did" : "did (not full screen yet)");
        // Leaves the window not resizable while it fills the screen. The tests depend on this: the
        // fixed size after leaving must then be the windowed one, although the flag was cleared at
        // screen size.
        window_.setStyleMask(window_.styleMask() & ~platform::kWindowStyleMaskResizable);
    }
    std::vector<std::string> events;

private:
    QtWindow& window_;
};

// The delegate hears of the entry before it begins and once the window really is in full screen; leaving
// tells it nothing, and a window left not resizable keeps its windowed size, not the screen's.
TEST(Window, FullScreenTransitionCallsTheDelegateAroundIt)
{
    QtWindow window(windowDescription(true));
    auto delegate = std::make_shared<RecordingDelegate>(window);
    window.setDelegate(delegate);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    // Taken before the entry, as the size that both limits must return to after leaving.
    const QSize windowed = window.quickWindow()->size();

    window.toggleFullScreen();
    // Waits for the number of events, not their text, so a wrong event shows up in the comparison
    // below with its actual wording and not as a bare timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->events.size() == 2; }));
    EXPECT_THAT(delegate->events, ::testing::ElementsAre("will", "did"));
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(window.styleMask() & platform::kWindowStyleMaskResizable, 0u);
    EXPECT_EQ(window.quickWindow()->size(), window.quickWindow()->screen()->size());

    window.toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen(); }));
    EXPECT_EQ(delegate->events.size(), 2u);
    EXPECT_EQ(window.quickWindow()->minimumSize(), windowed);
    EXPECT_EQ(window.quickWindow()->maximumSize(), windowed);
}

// Full screen that the program did not ask for (the window manager's key, a kiosk rule) reaches the delegate
// as the same pair, once per entry however often Qt reports the state; the fixed size comes back on leaving.
TEST(Window, FullScreenFromOutsideRunsThePairOncePerEntry)
{
    // Starts with the size fixed at 640x480, so the entry from outside meets limits that are
    // already in place.
    QtWindow window(windowDescription(false));
    auto delegate = std::make_shared<RecordingDelegate>(window);
    window.setDelegate(delegate);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    QQuickWindow* quick = window.quickWindow();

    quick->setWindowStates(Qt::WindowFullScreen); // as the window manager's report sets it
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->events.size() == 2; }));
    // The state has changed before the window can tell its delegate, so "will" finds it already
    // full screen. An entry through toggleFullScreen gives the plain "will".
    EXPECT_THAT(delegate->events, ::testing::ElementsAre("will (already full screen)", "did"));
    // Qt reports a state again when the window manager confirms it.
    emit quick->windowStateChanged(Qt::WindowFullScreen);
    // Looked at without turning the event loop. A pair that was only queued would still be caught
    // further down, where the third and fourth events must belong to the next entry.
    EXPECT_EQ(delegate->events.size(), 2u);
    EXPECT_EQ(window.styleMask() & platform::kWindowStyleMaskResizable, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick->size() == quick->screen()->size(); }))
        << "the fixed windowed size must not keep the window from filling the screen";

    // The state is set and then reported once more by hand, so leaving, like entering, is heard
    // more than once and must still end at the fixed 640x480.
    quick->setWindowStates(Qt::WindowNoState);
    emit quick->windowStateChanged(Qt::WindowNoState);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick->size() == QSize(640, 480); }));
    EXPECT_EQ(quick->minimumSize(), QSize(640, 480));
    EXPECT_EQ(quick->maximumSize(), QSize(640, 480));
    EXPECT_EQ(window.windowedSize(), QSize(640, 480));

    window.toggleFullScreen(); // and the program's own entry after it: one more pair
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->events.size() == 4; }));
    EXPECT_EQ(delegate->events[2], "will");
    EXPECT_EQ(delegate->events[3], "did");
}

TEST(Window, KeysPerformTheMenuActions)
{
    QtWindow window(windowDescription(true));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    // Sends the key straight to the window and returns after it has been handled, so neither
    // keyboard focus nor a matching release is needed. sendEvent does not take ownership, which
    // allows the event to live on the stack.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(window.quickWindow(), &event);
    };

    press(Qt::Key_Escape); // not in full screen: nothing to leave
    // Expects the wait to run out: the full 200 ms pass, so a change of state that arrives late is
    // noticed too.
    EXPECT_FALSE(QTest::qWaitFor([&] { return window.isFullScreen(); }, 200));
    press(Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen(); }));

    struct Application final : platform::ApplicationControl {
        void terminate() override { ++calls; }
        int calls = 0;
    };
    auto application = std::make_shared<Application>();
    platform::Backends backends;
    backends.application = application;
    // Installed after the window was built, so the quit action has to find the application when
    // the key is pressed, not when the window is made.
    BackendsScope scope(backends);
    // The bare letter must do nothing; the shortcut counts only together with Ctrl.
    press(Qt::Key_Q);
    EXPECT_EQ(application->calls, 0);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(application->calls, 1);
}

// ---- the content view -------------------------------------------------------------------------------------

class ItemView final : public platform::View, public platform::qt::QuickItemHolder {
public:
    // Every value differs from those of a view filling the window, so each edge that a constraint
    // moves, or wrongly leaves alone, is visible in the frame.
    ItemView()
    {
        item_.setSize(QSizeF(50, 40));
        item_.setPosition(QPointF(10, 20));
    }
    // The accessor is const while Qt needs a mutable item, hence the cast. The item is a member,
    // so the pointer is good only as long as the view lives.
    QQuickItem* quickItem() const override { return const_cast<QQuickItem*>(&item_); }
    platform::Rect frame() const override { return {item_.x(), item_.y(), item_.width(), item_.height()}; }
    // The layout calls do nothing because this view is only ever the one being placed, never the
    // one placing others.
    void addSubview(const std::shared_ptr<platform::View>&) override { }
    void addConstraints(const std::vector<platform::LayoutConstraint>&) override { }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>&) override { }
    void setTranslatesAutoresizingMaskIntoConstraints(bool) override { }

private:
    QQuickItem item_;
};

// A view that does not implement QuickItemHolder and so has no Qt item to put into the window; the
// refusal test needs exactly that.
class PlainView final : public platform::View {
public:
    platform::Rect frame() const override { return {}; }
    void addSubview(const std::shared_ptr<platform::View>&) override { }
    void addConstraints(const std::vector<platform::LayoutConstraint>&) override { }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>&) override { }
    void setTranslatesAutoresizingMaskIntoConstraints(bool) override { }
};

TEST(ContentView, PinnedSubviewFillsItAtEverySize)
{
    QtWindow window(windowDescription(true));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    const auto content = window.contentView();
    auto view = std::make_shared<ItemView>();
    content->addSubview(view);
    EXPECT_EQ(view->quickItem()->parentItem(), window.quickWindow()->contentItem());
    EXPECT_EQ(view->frame(), (platform::Rect {10, 20, 50, 40})) << "the starting frame stands until pinned";

    // The format strings refer to views by name, and this map ties the "v" in them to the view.
    const std::map<std::string, std::shared_ptr<platform::View>> views {{"v", view}};
    // Pins the leading and trailing edges only: x goes from 10 to 0 and the width from 50 to 640,
    // while y 20 and height 40 stay.
    content->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat("H:|[v]|", 0, nullptr, views));
    EXPECT_EQ(view->frame(), (platform::Rect {0, 20, 640, 40})) << "only the horizontal edges are pinned yet";
    content->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat("V:|[v]|", 0, nullptr, views));
    EXPECT_EQ(view->frame(), (platform::Rect {0, 0, 640, 480}));

    // One side grows and the other shrinks, so the view has to follow the window in both
    // directions without its constraints being added again.
    window.quickWindow()->resize(1000, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->frame().width == 1000 && content->frame().height == 300; }));
    EXPECT_EQ(view->frame(), (platform::Rect {0, 0, 1000, 300}));
    EXPECT_EQ(content->frame(), (platform::Rect {0, 0, 1000, 300}));

    window.toggleFullScreen();
    const QSize screen = window.quickWindow()->screen()->size();
    // Waits for the width as well as the state, since the window may count as full screen before
    // the content has its new size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen() && content->frame().width == screen.width(); }));
    EXPECT_EQ(view->frame(), (platform::Rect {0, 0, double(screen.width()), double(screen.height())}));
}

TEST(ContentView, RefusesViewsItCannotLayOut)
{
    QtWindow window(windowDescription(true));
    const auto content = window.contentView();
    EXPECT_THROW(content->addSubview(std::make_shared<PlainView>()), platform::PlatformError);
    // This view has an item but was never added to the content view. Its constraint must be
    // refused before anything is applied, which the unchanged frame below confirms.
    auto stranger = std::make_shared<ItemView>();
    EXPECT_THROW(content->addConstraints({{stranger, platform::LayoutEdge::leading}}), platform::PlatformError);
    EXPECT_EQ(stranger->frame(), (platform::Rect {10, 20, 50, 40}));
}

// Keeps whole movement events, because their coordinates are checked, but only counts entering and
// leaving.
class CountingOwner final : public platform::TrackingOwner {
public:
    void mouseMoved(const platform::MouseEvent& event) override { moves.push_back(event); }
    void mouseEntered(const platform::MouseEvent&) override { ++entered; }
    void mouseExited(const platform::MouseEvent&) override { ++exited; }
    std::vector<platform::MouseEvent> moves;
    int entered = 0;
    int exited = 0;
};

// Delivers a movement synchronously without moving the real pointer. The global position is
// computed from the local one, so both agree whichever the receiver reads.
void moveMouse(QWindow* window, QPointF local)
{
    QMouseEvent event(QEvent::MouseMove, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// The owner hears of every movement over the content, also when the window is not active; an area that is
// not always active stays quiet while the window is inactive. Entering and leaving reach owners that asked.
TEST(ContentView, TrackingAreaReportsEveryMovement)
{
    QtWindow window(windowDescription(true));
    window.show();
    const auto content = window.contentView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->frame().width == 640; }));
    auto always = std::make_shared<CountingOwner>();
    auto whenActive = std::make_shared<CountingOwner>();
    // The rectangle starts at 5000,5000, far outside the 640x480 content, so if it were honoured
    // none of the movements below would be reported.
    content->addTrackingArea(
        std::make_shared<platform::TrackingArea>(platform::Rect {5000, 5000, 1, 1}, 0x283, always));
    // Asks for movements in the visible rectangle but not to be always active, which makes it the
    // counterpart that must stay quiet.
    content->addTrackingArea(std::make_shared<platform::TrackingArea>(
        platform::Rect {}, platform::kTrackingMouseMoved | platform::kTrackingInVisibleRect, whenActive));
    // Another window takes the focus, as another application would.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    // The inactive window is the condition under test; sending movements earlier would let both
    // owners hear them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.quickWindow()->isActive(); }));

    // The x values run from 10 to 14, so the last recorded movement must be at 14,20.
    for (int i = 0; i < 5; ++i)
        moveMouse(window.quickWindow(), QPointF(10 + i, 20));
    // Has to be an ASSERT: the lines after it index the fifth movement and would read past the end
    // of a shorter list.
    ASSERT_EQ(always->moves.size(), 5u) << "the rectangle given at creation must not limit a visible-rect area";
    EXPECT_EQ(always->moves[4].x, 14);
    EXPECT_EQ(always->moves[4].y, 20);
    EXPECT_TRUE(whenActive->moves.empty());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(window.quickWindow(), &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.quickWindow(), &leave);
    EXPECT_EQ(always->entered, 1);
    EXPECT_EQ(always->exited, 1);

    // An owner that has gone is skipped.
    always.reset();
    moveMouse(window.quickWindow(), QPointF(3, 3));
}

// ---- the run loop -----------------------------------------------------------------------------------------

TEST(RunLoop, MillisecondsNeverComeEarly)
{
    using platform::qt::QtRunLoop;
    // Part milliseconds round up, so one nanosecond becomes 1 ms and a timer cannot fire early;
    // zero and negative delays become 0.
    EXPECT_EQ(QtRunLoop::millisecondsForNanoseconds(500000000), 500);
    EXPECT_EQ(QtRunLoop::millisecondsForNanoseconds(1), 1);
    EXPECT_EQ(QtRunLoop::millisecondsForNanoseconds(0), 0);
    EXPECT_EQ(QtRunLoop::millisecondsForNanoseconds(-5), 0);
    // The same rule for seconds: 0.0001 s is 0.1 ms and becomes 1. 1e12 s would be 1e15 ms, more
    // than an int holds, so it stops at the largest int.
    EXPECT_EQ(QtRunLoop::millisecondsForSeconds(2.0), 2000);
    EXPECT_EQ(QtRunLoop::millisecondsForSeconds(0.0001), 1);
    EXPECT_EQ(QtRunLoop::millisecondsForSeconds(-1), 0);
    EXPECT_EQ(QtRunLoop::millisecondsForSeconds(1e12), std::numeric_limits<int>::max());
}

TEST(RunLoop, OneShotTimerFiresOnceNotBeforeItsTimeAndReleasesItsTarget)
{
    platform::qt::QtRunLoop loop;
    auto target = std::make_shared<int>(0);
    // The weak pointer watches the target without keeping it alive; as the target is moved into
    // the timer below, its expiry shows that the timer let go.
    const std::weak_ptr<int> weakTarget = target;
    int fired = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 firedAfter = -1;
    const auto timer = loop.scheduleTimer(
        0.05, std::move(target),
        [&](platform::Timer&) {
            ++fired;
            firedAfter = clock.elapsed();
        },
        false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }));
    // 0.05 s is 50 ms. The clock starts before scheduling, so the measured time can be longer than
    // the delay but must not be shorter.
    EXPECT_GE(firedAfter, 50);
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(weakTarget.expired());
    // Waits three more intervals, enough for a timer that wrongly repeats to show itself.
    EXPECT_FALSE(QTest::qWaitFor([&] { return fired > 1; }, 150));
}

TEST(RunLoop, RepeatingTimerRepeatsUntilInvalidatedFromItsOwnAction)
{
    platform::qt::QtRunLoop loop;
    int fired = 0;
    // The returned timer is dropped on purpose of the check: the loop alone has to keep a
    // scheduled timer alive for it to reach its third firing.
    loop.scheduleTimer(
        0.01, nullptr,
        [&](platform::Timer& self) {
            if (++fired == 3)
                self.invalidate();
        },
        true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 3; }));
    // 100 ms is ten intervals of 10 ms, so a timer that survived its own invalidation would fire
    // again here.
    EXPECT_FALSE(QTest::qWaitFor([&] { return fired > 3; }, 100));
}

TEST(RunLoop, DelayedTaskRunsOnceAfterItsTimeAndAFailureIsLoggedNotFatal)
{
    auto log = std::make_shared<testsupport::RecordingLog>();
    platform::Backends backends;
    backends.log = log;
    // Declared before the loop, so the loop is destroyed first and the log stays installed for as
    // long as tasks can run.
    BackendsScope scope(backends);
    platform::qt::QtRunLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfter = -1;
    // The failing task is due at 30 ms, before the good one at 60 ms, so the second running at all
    // shows that the exception did not stop the loop.
    loop.dispatchAfter(30000000, [] { throw std::runtime_error("task broke"); });
    loop.dispatchAfter(60000000, [&] { ranAfter = clock.elapsed(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranAfter >= 0; }));
    EXPECT_GE(ranAfter, 60);
    EXPECT_THAT(log->lines(), ::testing::ElementsAre(::testing::HasSubstr("task broke")));
}

TEST(RunLoop, EndingTheLoopStopsItsTimersAndReleasesTheirTargets)
{
    auto target = std::make_shared<int>(0);
    const std::weak_ptr<int> weakTarget = target;
    std::shared_ptr<platform::Timer> timer;
    {
        platform::qt::QtRunLoop loop;
        // The 60 s interval keeps the timer from firing during the test. The handle is held
        // outside the block, so the timer must become invalid and drop its target even while
        // someone still refers to it.
        timer = loop.scheduleTimer(
            60, std::move(target), [](platform::Timer&) {}, true);
    }
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(weakTarget.expired());
}

// A delayed task that has not run when the loop ends must let go of what it holds with the loop, while the
// toolkit still exists: the program's full-screen task holds the application's delegate, and with it the
// composition view, whose Qt objects must not outlive the application object.
TEST(RunLoop, EndingTheLoopReleasesDelayedTasksNotRunYet)
{
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> weakHeld = held;
    bool ran = false;
    {
        platform::qt::QtRunLoop loop;
        // Moving the pointer into the task leaves the task as its only holder. At 60 s the task is
        // still waiting when the block ends.
        loop.dispatchAfter(60000000000, [held = std::move(held), &ran] { ran = true; });
    }
    EXPECT_TRUE(weakHeld.expired());
    // Gives anything still queued a chance to run before checking that the task did not.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// ---- the cursor -------------------------------------------------------------------------------------------

bool cursorBlank()
{
    // Qt returns null when no override is set, so the pointer is tested before its shape is read.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::BlankCursor;
}

TEST(Cursor, HiddenUntilTheMouseReallyMoves)
{
    QtWindow window(windowDescription(true));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.quickWindow()->isExposed(); }));
    platform::qt::QtCursor cursor;
    // The pointer's place in window coordinates; moveMouse maps it back, so a movement to this
    // point is one that goes nowhere.
    const QPointF at = window.quickWindow()->mapFromGlobal(QCursor::pos());

    cursor.setHiddenUntilMouseMoves(true);
    // The second call is the point: if it pushed another override, the single restore after the
    // movement would leave a blank cursor behind.
    cursor.setHiddenUntilMouseMoves(true);
    EXPECT_TRUE(cursorBlank());

    // A window that changes under a resting pointer reports a "move" to where the pointer already is.
    moveMouse(window.quickWindow(), at);
    EXPECT_TRUE(cursorBlank());

    moveMouse(window.quickWindow(), at + QPointF(5, 0));
    EXPECT_FALSE(cursor.isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "hiding twice must not stack two overrides";

    cursor.setHiddenUntilMouseMoves(true);
    // Passing false shows the cursor at once, with no movement needed.
    cursor.setHiddenUntilMouseMoves(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
