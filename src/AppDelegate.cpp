// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "src/AppDelegate.h"

#include "src/GuardedField.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Timer.h"
#include "src/Notif.h"
#include "src/WindowController.h"

#include <map>
#include <string>
#include <utility>

namespace {

// Used both to register the observer and to recognise its callbacks, so the two cannot differ.
const std::string kCountKeyPath = "patch.Count.value";

// Half a second, as the delayed task's clock counts it: 0.5 * 1,000,000,000 truncated.
constexpr std::int64_t kFullScreenDelayNanoseconds = static_cast<std::int64_t>(0.5 * 1000000000.0);

constexpr unsigned kTrackingOptions = platform::kTrackingMouseEnteredAndExited | platform::kTrackingMouseMoved
    | platform::kTrackingActiveAlways | platform::kTrackingInVisibleRect;
// The build stops if the platform's flags no longer combine to this mask.
static_assert(kTrackingOptions == 0x283);

} // namespace

// The caller gets a shared_ptr of its own, so the object stays alive even if the setter replaces
// the field meanwhile. The three pairs of accessors share one mutex_.
std::shared_ptr<Notif> AppDelegate::notif() const
{
    return copyUnderGuard(mutex_, notif_);
}

void AppDelegate::setNotif(std::shared_ptr<Notif> notif)
{
    exchangeUnderGuard(mutex_, notif_, std::move(notif));
}

std::shared_ptr<platform::CompositionView> AppDelegate::qcView() const
{
    return copyUnderGuard(mutex_, qcView_);
}

void AppDelegate::setQcView(std::shared_ptr<platform::CompositionView> qcView)
{
    exchangeUnderGuard(mutex_, qcView_, std::move(qcView));
}

std::shared_ptr<WindowController> AppDelegate::myController() const
{
    return copyUnderGuard(mutex_, myController_);
}

void AppDelegate::setMyController(std::shared_ptr<WindowController> myController)
{
    exchangeUnderGuard(mutex_, myController_, std::move(myController));
}

// Stores the controller and the view first, because the later steps fetch them back through the
// getters. A failed load returns with both already in place, but with no layout constraints,
// full-screen task, observer, Notif or tracking area.
void AppDelegate::applicationDidFinishLaunching()
{
    // The controller shares the window without owning it: the window belongs to the application.
    setMyController(
        std::make_shared<WindowController>(std::shared_ptr<platform::Window>(std::shared_ptr<void>(), window())));
    window()->setDelegate(myController());

    setQcView(platform::CompositionView::initWithFrame(window()->contentView()->frame()));
    window()->contentView()->addSubview(qcView());

    if (!qcView()->loadCompositionFromFile(platform::Bundle::mainBundle()->pathForResource("ravezavo", "qtz"))) {
        platform::log("ovra.qtz failed to load");
        platform::Application::terminate();
        // Our application loop ends only after this callback has returned. Going on would report the load as a
        // success, run an empty view and start the bridge for a display that is about to close.
        return;
    }
    platform::log("ovra.qtz has been loaded");

    if (!qcView()->isRendering())
        qcView()->startRendering();

    qcView()->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The key must match the bracketed name in both format strings, which pin the view to the
    // content view's four edges.
    const std::map<std::string, std::shared_ptr<platform::View>> views {{"qcView", qcView()}};
    window()->contentView()->addConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat("H:|[qcView]|", 0, nullptr, views));
    window()->contentView()->addConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat("V:|[qcView]|", 0, nullptr, views));

    // The task holds a strong reference, so the delegate lives at least until it has run;
    // shared_from_this needs a shared_ptr to own the delegate already. The window is looked up
    // only then, and may be null.
    platform::dispatchAfter(kFullScreenDelayNanoseconds, [self = shared_from_this()] {
        if (auto* w = self->window())
            w->toggleFullScreen();
    });

    // Unlike the delayed task, the observation is given only a weak reference to the delegate.
    qcView()->addObserverForKeyPath(weak_from_this(), kCountKeyPath, platform::kKeyValueObservingOptionNew, nullptr);

    setNotif(std::make_shared<Notif>());
    // Notif gets its view before its notifications are turned on and the initial status is
    // updated.
    notif()->setQc(qcView());
    notif()->turnOnNotifications();
    notif()->updateInitialStatus();

    window()->contentView()->addTrackingArea(
        std::make_shared<platform::TrackingArea>(window()->frame(), kTrackingOptions, myController()));
}

void AppDelegate::observeValueForKeyPath(
    const std::string& keyPath, const void* /*object*/, const platform::KeyValueChange& /*change*/, void* /*context*/)
{
    if (keyPath != kCountKeyPath)
        return;
    // The change record goes unused: the value is read from the view again, so the log shows the
    // count as it stands during the callback.
    platform::log(keyPath + " = " + std::to_string(platform::intValue(qcView()->valueForOutputKey("Count"))));
}
