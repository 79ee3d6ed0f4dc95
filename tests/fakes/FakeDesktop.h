// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Application.h"
#include "platform/Backends.h"
#include "platform/CompositionView.h"
#include "platform/Cursor.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

// One ordered record of what the system asked of the desktop, the run loop, the log and the notification
// center, so that a test can check the order of a whole sequence across them.
class DesktopJournal {
public:
    void add(std::string entry);
    std::vector<std::string> entries;
    // Called with every entry as it is added: lets a test look at the system's state at that moment.
    std::function<void(const std::string&)> onEntry;
};

class FakeContentView final : public platform::View {
public:
    FakeContentView(DesktopJournal& journal, platform::Rect frame)
        : journal_(journal)
        , frame_(frame)
    {
    }

    platform::Rect frame() const override { return frame_; }
    void addSubview(const std::shared_ptr<platform::View>& subview) override;
    void addConstraints(const std::vector<platform::LayoutConstraint>& added) override;
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area) override;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) override;

    std::vector<std::shared_ptr<platform::View>> subviews;
    std::vector<std::vector<platform::LayoutConstraint>> constraintBatches; // one per addConstraints call
    std::vector<std::shared_ptr<platform::TrackingArea>> trackingAreas;

private:
    DesktopJournal& journal_;
    platform::Rect frame_;
};

// A window that records its delegate, style mask and full-screen requests. enterFullScreen() plays a real
// transition: the will-callback, the state change, the did-callback.
class FakeWindow final : public platform::Window {
public:
    FakeWindow(DesktopJournal& journal, platform::Rect frame = {100, 50, 1280, 760},
        platform::Rect contentFrame = {0, 0, 1280, 720});

    std::shared_ptr<platform::View> contentView() const override { return content; }
    platform::Rect frame() const override { return frame_; }
    void setDelegate(std::weak_ptr<platform::WindowDelegate> delegate) override;
    std::uint64_t styleMask() const override { return mask; }
    void setStyleMask(std::uint64_t newMask) override;
    void toggleFullScreen() override;

    void enterFullScreen();
    std::shared_ptr<platform::WindowDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<FakeContentView> content;
    std::uint64_t mask = 0;
    std::vector<std::uint64_t> styleMasksSet;
    int toggleFullScreenCalls = 0;
    bool fullScreen = false;

private:
    DesktopJournal& journal_;
    platform::Rect frame_;
    std::weak_ptr<platform::WindowDelegate> delegate_;
};

class FakeCursor final : public platform::CursorControl {
public:
    explicit FakeCursor(DesktopJournal& journal)
        : journal_(journal)
    {
    }
    void setHiddenUntilMouseMoves(bool hidden) override;
    std::vector<bool> calls;
    int hides() const;

private:
    DesktopJournal& journal_;
};

class FakeApplication final : public platform::ApplicationControl {
public:
    explicit FakeApplication(DesktopJournal& journal)
        : journal_(journal)
    {
    }
    void terminate() override;
    int terminateCalls = 0;

private:
    DesktopJournal& journal_;
};

// The bridge's fakes (FakePlatform) plus the desktop: a window, the cursor, the application object and a
// maker of fake composition views. Every view it makes is a FakeCompositionView seen through a recorder that
// writes the calls to the journal; the run loop, log and notification center are recorded the same way.
class FakeDesktop {
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    platform::Backends backends();
    void install();

    // The view made last, and the recorder the system holds for it.
    std::shared_ptr<FakeCompositionView> view() const { return views.empty() ? nullptr : views.back(); }
    std::shared_ptr<platform::CompositionView> recordedView() const;

    DesktopJournal journal;
    FakePlatform platform;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(journal);
    std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>(journal);
    std::shared_ptr<FakeApplication> application = std::make_shared<FakeApplication>(journal);
    // Applied to every new view before the system sees it (script a load result, rendering, outputs).
    std::function<void(FakeCompositionView&)> prepareView;
    std::vector<std::shared_ptr<FakeCompositionView>> views;
    std::vector<platform::Rect> viewFrames; // the frame each view was made with

private:
    std::vector<std::shared_ptr<platform::CompositionView>> recorders_;
};

// "H:leading,trailing" style text of a batch of edge pins, for readable comparisons.
std::string describeEdges(const std::vector<platform::LayoutConstraint>& constraints);

} // namespace fakes
