// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

namespace platform {

// The pointer.
class CursorControl {
public:
    virtual ~CursorControl() = default;
    virtual void setHiddenUntilMouseMoves(bool hidden) = 0;
};

class Cursor {
public:
    // Hides the pointer until the mouse next moves (true), or shows it again (false).
    static void setHiddenUntilMouseMoves(bool hidden);
};

} // namespace platform
