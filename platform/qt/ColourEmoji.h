// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

namespace platform::qt {

// Makes fontconfig offer a colour emoji font before the symbol fonts when a text's own font lacks a
// character, for this process only. Without it, Qt's fallback order (fontconfig's sort for the text's
// family) finds a monochrome symbols font first for many emoji (🎧, 💿) and draws them as outlines.
// Called before the first text is laid out; later calls do nothing.
void preferColourEmoji();

} // namespace platform::qt
