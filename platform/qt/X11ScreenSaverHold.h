// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace platform::qt {

// Holds off the X server's own screen saver and its display power saving (DPMS) while the display runs, for a
// plain X session (xinit, a kiosk) where no desktop service took the inhibition request: the server blanks
// the screen after its timeout whether or not anyone runs a screen saver. The saver is suspended through the
// MIT-SCREEN-SAVER extension, which the server also undoes by itself if the program dies; DPMS is switched
// off only if it was on, and both are given back as they were at release. Does nothing off the X11 platform.
class X11ScreenSaverHold final {
public:
    X11ScreenSaverHold() = default;
    X11ScreenSaverHold(const X11ScreenSaverHold&) = delete;
    X11ScreenSaverHold& operator=(const X11ScreenSaverHold&) = delete;
    ~X11ScreenSaverHold();

    // Uses the toolkit's own X connection, so the application must exist until release.
    void hold();
    void release();

    bool isHeld() const noexcept { return saverSuspended_ || dpmsSwitchedOff_; }

private:
    xcb_connection_t* connection_ = nullptr;
    bool saverSuspended_ = false;
    bool dpmsSwitchedOff_ = false;
};

} // namespace platform::qt
