// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakeDesktop.h"

#include <cstdio>
#include <sstream>

namespace fakes {

namespace {

std::string describeRect(const platform::Rect& r)
{
    std::ostringstream text;
    text << r.x << ',' << r.y << ',' << r.width << ',' << r.height;
    return text.str();
}

std::string hex(unsigned value)
{
    // Room for "0x", the eight digits of a 32-bit value and the closing NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// The system holds this in place of the fake view; it forwards every call and writes it to the journal.
class RecordingCompositionView final : public platform::CompositionView {
public:
    // The journal is held by reference and must outlive this object. The view is shared, so a test
    // can inspect the same fake that the calls reach.
    RecordingCompositionView(DesktopJournal& journal, std::shared_ptr<FakeCompositionView> view)
        : journal_(journal)
        , view_(std::move(view))
    {
    }

    // Passed on without an entry, so reading the frame does not disturb an expected sequence.
    platform::Rect frame() const override { return view_->frame(); }
    void addSubview(const std::shared_ptr<platform::View>& subview) override
    {
        // As in the other methods here, the entry is made before the call is forwarded: a journal
        // callback runs while the fake's state is still the old one.
        journal_.add("view.addSubview");
        view_->addSubview(subview);
    }
    void addConstraints(const std::vector<platform::LayoutConstraint>& added) override
    {
        journal_.add("view.addConstraints " + describeEdges(added));
        view_->addConstraints(added);
    }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area) override
    {
        journal_.add("view.addTrackingArea");
        view_->addTrackingArea(area);
    }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) override
    {
        journal_.add(
            std::string("view.setTranslatesAutoresizingMaskIntoConstraints ") + (translates ? "true" : "false"));
        view_->setTranslatesAutoresizingMaskIntoConstraints(translates);
    }
    bool loadCompositionFromFile(const std::optional<std::string>& path) override
    {
        journal_.add("view.loadCompositionFromFile " + path.value_or("(absent)"));
        return view_->loadCompositionFromFile(path);
    }
    bool isRendering() const override
    {
        // Queries are journalled too, so one extra check by the system changes the recorded
        // sequence.
        journal_.add("view.isRendering");
        return view_->isRendering();
    }
    bool startRendering() override
    {
        journal_.add("view.startRendering");
        return view_->startRendering();
    }
    bool setValueForInputKey(const platform::InputValue& value, const std::string& key) override
    {
        // Only the key is written; the value can be read from the fake's inputs.
        journal_.add("view.setValueForInputKey " + key);
        return view_->setValueForInputKey(value, key);
    }
    platform::Value valueForOutputKey(const std::string& key) const override
    {
        journal_.add("view.valueForOutputKey " + key);
        return view_->valueForOutputKey(key);
    }
    void addObserverForKeyPath(std::weak_ptr<platform::KeyValueObserver> observer, std::string keyPath,
        unsigned options, void* context) override
    {
        // The entry has to be built before keyPath is moved away on the next line.
        journal_.add("view.addObserverForKeyPath " + keyPath + " " + hex(options));
        view_->addObserverForKeyPath(std::move(observer), std::move(keyPath), options, context);
    }

private:
    DesktopJournal& journal_;
    std::shared_ptr<FakeCompositionView> view_;
};

class RecordingRunLoop final : public platform::RunLoop {
public:
    RecordingRunLoop(DesktopJournal& journal, std::shared_ptr<platform::RunLoop> loop)
        : journal_(journal)
        , loop_(std::move(loop))
    {
    }
    std::shared_ptr<platform::Timer> scheduleTimer(
        double seconds, std::shared_ptr<void> target, platform::Timer::Action action, bool repeats) override
    {
        // Written when the timer is scheduled, not when it fires: half a second without repeats
        // gives "runLoop.scheduleTimer 0.5 once".
        std::ostringstream text;
        text << "runLoop.scheduleTimer " << seconds << (repeats ? " repeating" : " once");
        journal_.add(text.str());
        return loop_->scheduleTimer(seconds, std::move(target), std::move(action), repeats);
    }
    void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task) override
    {
        journal_.add("runLoop.dispatchAfter " + std::to_string(nanoseconds));
        loop_->dispatchAfter(nanoseconds, std::move(task));
    }

private:
    DesktopJournal& journal_;
    std::shared_ptr<platform::RunLoop> loop_;
};

class RecordingLog final : public platform::LogSink {
public:
    RecordingLog(DesktopJournal& journal, std::shared_ptr<platform::LogSink> log)
        : journal_(journal)
        , log_(std::move(log))
    {
    }
    void write(std::string_view line) override
    {
        // The whole line goes into the entry, so a test can place a log message among the calls
        // around it.
        journal_.add("log " + std::string(line));
        log_->write(line);
    }

private:
    DesktopJournal& journal_;
    std::shared_ptr<platform::LogSink> log_;
};

class RecordingNotificationCenter final : public platform::NotificationCenter {
public:
    RecordingNotificationCenter(DesktopJournal& journal, std::shared_ptr<platform::NotificationCenter> center)
        : journal_(journal)
        , center_(std::move(center))
    {
    }
    void addObserver(const void* observer, std::string name, Handler handler) override
    {
        // The name is copied into the entry before it is moved on to the real centre.
        journal_.add("center.addObserver " + name);
        center_->addObserver(observer, std::move(name), std::move(handler));
    }
    void removeObserver(const void* observer) override
    {
        journal_.add("center.removeObserver");
        center_->removeObserver(observer);
    }
    void postNotification(const platform::Notification& notification) override
    {
        // Posting makes no entry of its own; what the handlers do through the recorders still
        // appears.
        center_->postNotification(notification);
    }

private:
    DesktopJournal& journal_;
    std::shared_ptr<platform::NotificationCenter> center_;
};

} // namespace

void DesktopJournal::add(std::string entry)
{
    // Stored first, so onEntry finds the new entry already last in the journal.
    entries.push_back(std::move(entry));
    if (onEntry)
        onEntry(entries.back());
}

std::string describeEdges(const std::vector<platform::LayoutConstraint>& constraints)
{
    // Edges are joined in the order given, so the same constraints in another order make a
    // different entry, for example "leading,top" and "top,leading". An empty list gives empty
    // text.
    std::string text;
    for (const auto& constraint : constraints) {
        if (!text.empty())
            text += ',';
        switch (constraint.edge) {
        case platform::LayoutEdge::leading:
            text += "leading";
            break;
        case platform::LayoutEdge::trailing:
            text += "trailing";
            break;
        case platform::LayoutEdge::top:
            text += "top";
            break;
        case platform::LayoutEdge::bottom:
            text += "bottom";
            break;
        }
    }
    return text;
}

void FakeContentView::addSubview(const std::shared_ptr<platform::View>& subview)
{
    journal_.add("content.addSubview");
    subviews.push_back(subview);
}

void FakeContentView::addConstraints(const std::vector<platform::LayoutConstraint>& added)
{
    journal_.add("content.addConstraints " + describeEdges(added));
    // Each call stays one batch, so a test can tell one call with four constraints from four calls
    // with one.
    constraintBatches.push_back(added);
}

void FakeContentView::addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area)
{
    // An absent area is written as 0x0 and still kept in the list.
    journal_.add("content.addTrackingArea " + hex(area ? area->options() : 0));
    trackingAreas.push_back(area);
}

void FakeContentView::setTranslatesAutoresizingMaskIntoConstraints(bool translates)
{
    // The journal is the only trace of this call; no state is kept.
    journal_.add(
        std::string("content.setTranslatesAutoresizingMaskIntoConstraints ") + (translates ? "true" : "false"));
}

// The content view takes the constructor's parameter, so it does not depend on journal_ being set
// first.
FakeWindow::FakeWindow(DesktopJournal& journal, platform::Rect frame, platform::Rect contentFrame)
    : content(std::make_shared<FakeContentView>(journal, contentFrame))
    , journal_(journal)
    , frame_(frame)
{
}

void FakeWindow::setDelegate(std::weak_ptr<platform::WindowDelegate> delegate)
{
    journal_.add("window.setDelegate");
    // Held weakly: the window does not keep its delegate alive, so whoever sets it must own it.
    delegate_ = std::move(delegate);
}

void FakeWindow::setStyleMask(std::uint64_t newMask)
{
    journal_.add("window.setStyleMask " + std::to_string(newMask));
    // mask holds the current value and styleMasksSet the history, including repeats of the same
    // mask.
    mask = newMask;
    styleMasksSet.push_back(newMask);
}

void FakeWindow::toggleFullScreen()
{
    // Only counts the request. fullScreen stays as it is and the delegate hears nothing until the
    // test calls enterFullScreen.
    journal_.add("window.toggleFullScreen");
    ++toggleFullScreenCalls;
}

void FakeWindow::enterFullScreen()
{
    // The delegate is fetched anew for each callback, since the first may replace or release it.
    // fullScreen is still false during the first callback and true during the second, and it
    // changes even with no delegate.
    if (const auto d = delegate())
        d->windowWillEnterFullScreen();
    fullScreen = true;
    if (const auto d = delegate())
        d->windowDidEnterFullScreen();
}

void FakeCursor::setHiddenUntilMouseMoves(bool hidden)
{
    journal_.add(std::string("cursor.setHiddenUntilMouseMoves ") + (hidden ? "true" : "false"));
    calls.push_back(hidden);
}

int FakeCursor::hides() const
{
    // Counts only the calls that passed true; calls keeps both kinds.
    int count = 0;
    for (const bool hidden : calls)
        count += hidden ? 1 : 0;
    return count;
}

void FakeApplication::terminate()
{
    journal_.add("application.terminate");
    ++terminateCalls;
}

FakeDesktop::FakeDesktop() = default;

FakeDesktop::~FakeDesktop()
{
    // The backends made here refer to this desktop and its journal, so they must not be used once
    // it is gone.
    FakePlatform::reset();
}

std::shared_ptr<platform::CompositionView> FakeDesktop::recordedView() const
{
    // The recorder of the newest view, or null before one is made. Calls through it reach the
    // journal, while calls on the fake in views do not.
    return recorders_.empty() ? nullptr : recorders_.back();
}

platform::Backends FakeDesktop::backends()
{
    platform::Backends backends = platform.backends();
    // The platform's own fake stays underneath, so its records keep working. The same holds for
    // the run loop and the notification centre.
    backends.log = std::make_shared<RecordingLog>(journal, backends.log);
    backends.runLoop = std::make_shared<RecordingRunLoop>(journal, backends.runLoop);
    backends.notificationCenter = std::make_shared<RecordingNotificationCenter>(journal, backends.notificationCenter);
    // Not wrapped, because the fake cursor and application write to the journal themselves.
    backends.cursor = cursor;
    backends.application = application;
    backends.makeCompositionView = [this](platform::Rect frame) -> std::shared_ptr<platform::CompositionView> {
        journal.add("makeCompositionView " + describeRect(frame));
        auto view = std::make_shared<FakeCompositionView>(frame);
        // Runs before the view is handed out, so scripted answers hold from the system's first
        // call. It gets the bare fake, so its setup leaves no entries.
        if (prepareView)
            prepareView(*view);
        // The three lists grow together: the same index gives a view, its frame and its recorder.
        views.push_back(view);
        viewFrames.push_back(frame);
        recorders_.push_back(std::make_shared<RecordingCompositionView>(journal, view));
        return recorders_.back();
    };
    return backends;
}

void FakeDesktop::install()
{
    platform::installBackends(backends());
}

} // namespace fakes
