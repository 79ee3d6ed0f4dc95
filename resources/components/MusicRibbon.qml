// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick
import Ravezavo.Scene as Native

// What the scene takes from the music: a ribbon of the spectrum near the artwork that flares on each beat,
// and two slow values for the colour field (`swell`, the loudness eased, and `pulse`, a beat's afterglow).
// Everything here samples the audio inputs on its own small timer, which runs only while there is sound
// or something still settling: in silence, and without audio inputs at all, it is hidden and idle.
Item {
    id: ribbon
    // The audio inputs as the view gives them: undefined while nothing is captured.
    property var level
    property var spectrum
    property var beat
    // Where the artwork is, in the scene, and the scene's shape.
    property real artX: 0
    property real artY: 0
    property real artSize: 0
    property real sceneHeight: 1
    property bool portrait: false
    property bool idle: true
    property color accent: "white"
    // The scene's proportional unit.
    property real u: 1

    // For the colour field: the loudness, eased (0..1), and a beat's afterglow (1 on the beat, then falling).
    property real swell: 0
    property real pulse: 0

    // Bars, bass in the middle: the even bands to the left, the odd ones to the right (shaped and drawn by
    // the program).
    readonly property int bars: 32
    readonly property bool sounding: typeof ribbon.level === "number" && ribbon.level > 0
    readonly property bool settling: ribbon.swell > 0.002 || ribbon.pulse > 0.002 || ribbon.peak > 0.002
                                     || ribbon.presence > 0.01
    property real peak: 0
    property var lastBeat
    // 1 while there is sound and for a while after it: the ribbon's baseline stays through the quiet between
    // a quiet piece's notes instead of vanishing and coming back on every pluck.
    property real presence: 0
    property int quietSteps: 0

    // Landscape: in the space below the artwork. Portrait: in the gap between the artwork and the text.
    x: ribbon.artX
    width: ribbon.artSize
    height: ribbon.portrait ? ribbon.u * 4 : ribbon.u * 6
    y: ribbon.portrait ? ribbon.artY + ribbon.artSize + ribbon.sceneHeight * 0.0225 - height / 2
                       : ribbon.artY + ribbon.artSize + (ribbon.sceneHeight - ribbon.artY - ribbon.artSize) * 0.3 - height / 2
    visible: !ribbon.idle && ribbon.presence > 0.01
    opacity: ribbon.presence * (0.55 + 0.45 * ribbon.pulse)

    onBeatChanged: {
        // The first value is where the count stands, not a beat. The light behind the cover flares with the
        // pulse: never more than three times a second, whatever the analysis counts (the last flare has to
        // have faded below a fifth first, seven samples of the timer).
        if (typeof ribbon.beat === "number" && typeof ribbon.lastBeat === "number" && ribbon.beat > ribbon.lastBeat
                && ribbon.pulse < 0.2)
            ribbon.pulse = 1
        ribbon.lastBeat = ribbon.beat
    }

    // Twenty samples a second: smooth enough for bars that the analysis already eases, and each one
    // repaints only the ribbon's strip of the screen, and only when a bar moved.
    Timer {
        interval: 50
        repeat: true
        running: ribbon.sounding || ribbon.settling
        onTriggered: ribbon.step()
    }
    function step() {
        const l = typeof ribbon.level === "number" ? Math.max(0, Math.min(1, ribbon.level)) : 0
        // The swell rises in about half a second and falls in about two: it breathes, it does not flicker.
        ribbon.swell += (l - ribbon.swell) * (l > ribbon.swell ? 0.1 : 0.025)
        ribbon.pulse = ribbon.pulse * 0.78
        // Up within a quarter of a second of sound; held through two seconds without any (the quiet between
        // a slow piece's notes), then down over about a second and a half.
        // Counted in samples of this timer, so the hold follows the scene's own clock.
        ribbon.quietSteps = ribbon.sounding ? 0 : ribbon.quietSteps + 1
        ribbon.presence = ribbon.sounding ? Math.min(1, ribbon.presence + 0.2)
                                          : ribbon.quietSteps <= 40 ? ribbon.presence : ribbon.presence * 0.9
        const top = spectrumBars.sample(ribbon.spectrum)
        ribbon.peak = top
        if (!ribbon.sounding && top === 0 && ribbon.swell < 0.002 && ribbon.pulse < 0.002 && ribbon.presence <= 0.01) {
            ribbon.swell = 0
            ribbon.pulse = 0
            ribbon.presence = 0
        }
    }

    // The beat's line: the ribbon's spine, brightest on the beat.
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: Math.max(1, Math.round(ribbon.u * 0.18))
        color: ribbon.accent
        opacity: 0.2 + 0.6 * ribbon.pulse
    }
    Native.SpectrumBars {
        id: spectrumBars
        anchors.fill: parent
        bars: ribbon.bars
        colour: ribbon.accent
    }
}
