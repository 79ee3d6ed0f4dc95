// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "src/WindowController.h"

#include "platform/Cursor.h"
#include "src/GuardedField.h"

#include <utility>

WindowController::WindowController(std::shared_ptr<platform::Window> window)
    : platform::WindowControllerBase(std::move(window))
{
}

std::shared_ptr<platform::Timer> WindowController::timer() const
{
    return copyUnderGuard(mutex_, timer_);
}

void WindowController::setTimer(std::shared_ptr<platform::Timer> timer)
{
    // Dropping the last reference to a timer may release its target, which can be this controller.
    exchangeUnderGuard(mutex_, timer_, std::move(timer));
}

void WindowController::mouseMoved(const platform::MouseEvent& /*event*/)
{
    if (const auto pending = timer())
        pending->invalidate();
    // The timer holds the controller as its target while it is valid, so the action can rely on it.
    setTimer(platform::Timer::scheduledTimerWithTimeInterval(
        kHideDelaySeconds, shared_from_this(),
        [](platform::Timer& fired) {
            if (const auto target = std::static_pointer_cast<WindowController>(fired.target()))
                target->hideMouse(fired);
        },
        false));
}

void WindowController::hideMouse(platform::Timer& /*timer*/)
{
    platform::Cursor::setHiddenUntilMouseMoves(true);
    setTimer(nullptr);
}

void WindowController::windowWillEnterFullScreen()
{
    const auto w = window();
    w->setStyleMask(w->styleMask() | platform::kWindowStyleMaskResizable);
}

void WindowController::windowDidEnterFullScreen()
{
    platform::Cursor::setHiddenUntilMouseMoves(true);
    const auto w = window();
    w->setStyleMask(w->styleMask() & ~platform::kWindowStyleMaskResizable);
}
