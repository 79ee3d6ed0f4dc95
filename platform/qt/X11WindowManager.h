// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

class QWindow;

namespace platform::qt::x11 {

// What the display needs of the X window manager that Qt does not expose. Every call answers false or does
// nothing when the toolkit is not on X11 (Wayland, offscreen).

// Whether the toolkit talks to an X server.
bool isX11();

// Whether a window manager that does full screen (EWMH _NET_WM_STATE_FULLSCREEN) runs on the window's
// screen. Without one (xinit, a bare kiosk) a full-screen request goes unanswered and the window must take
// the screen's geometry itself.
bool windowManagerDoesFullScreen(const QWindow& window);

// Asks the window manager to keep the (mapped) window above ordinary windows, or to stop. Qt's own stay-on-top
// flag recreates a visible window on some versions, which would drop full screen.
void setKeepAbove(const QWindow& window, bool above);

} // namespace platform::qt::x11
