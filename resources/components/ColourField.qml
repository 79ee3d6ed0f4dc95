// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

import QtQuick
import Ravezavo.Scene as Native
import "scene.js" as Scene

// The living background: the artwork's colour grid as soft discs, four slow colour fields, a light behind
// the cover, its shadow, a vignette and the text side's shade. The program paints it (at a few dozen pixels
// per side, widened once per change into an opaque picture the renderer only copies); whoever owns it calls
// requestPaint() on its tick. The music's values are read then, except a beat, which shows at once.
Native.ColourField {
    id: field
    // The scene it lies under.
    property real sceneWidth: 1
    property real sceneHeight: 1
    width: field.sceneWidth
    height: field.sceneHeight
    longSide: 128
    // The light behind the cover: the palettes' first colour, lifted towards the accent when dark.
    glowColour: {
        const m = field.paletteMix, before = field.previousPalette, now = field.currentPalette
        const mix = (a, b) => [0, 1, 2].map(i => a[i] + (b[i] - a[i]) * m)
        const c = Scene.glowColour(mix(before.colours[0], now.colours[0]), mix(before.accent, now.accent))
        return Qt.rgba(c[0], c[1], c[2], 1)
    }
}
