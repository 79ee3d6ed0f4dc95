pragma ComponentBehavior: Bound
import QtQuick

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

    readonly property int bars: 32
    // Shown band heights, 0..1, bass in the middle: the even bands to the left, the odd ones to the right.
    property var shown: []
    readonly property bool sounding: typeof ribbon.level === "number" && ribbon.level > 0
    readonly property bool settling: ribbon.swell > 0.002 || ribbon.pulse > 0.002 || ribbon.peak > 0.002
    property real peak: 0
    property var lastBeat

    // Landscape: in the space below the artwork. Portrait: in the gap between the artwork and the text.
    x: ribbon.artX
    width: ribbon.artSize
    height: ribbon.portrait ? ribbon.u * 4 : ribbon.u * 6
    y: ribbon.portrait ? ribbon.artY + ribbon.artSize + ribbon.sceneHeight * 0.0225 - height / 2
                       : ribbon.artY + ribbon.artSize + (ribbon.sceneHeight - ribbon.artY - ribbon.artSize) * 0.3 - height / 2
    visible: !ribbon.idle && ribbon.peak > 0.002
    opacity: 0.55 + 0.45 * ribbon.pulse

    onBeatChanged: {
        // The first value is where the count stands, not a beat.
        if (typeof ribbon.beat === "number" && typeof ribbon.lastBeat === "number" && ribbon.beat > ribbon.lastBeat)
            ribbon.pulse = 1
        ribbon.lastBeat = ribbon.beat
    }

    // Twenty samples a second: smooth enough for bars that the analysis already eases, and each one
    // repaints only the ribbon's strip of the screen.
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
        const bands = Array.isArray(ribbon.spectrum) ? ribbon.spectrum : []
        const next = []
        let top = 0
        for (let i = 0; i < ribbon.bars; ++i) {
            const half = ribbon.bars / 2
            const band = i < half ? 2 * (half - 1 - i) : 2 * (i - half) + 1
            const raw = band < bands.length ? Math.max(0, Math.min(1, Number(bands[band]) || 0)) : 0
            // Music is loudest in the lows: a tilt towards the highs lets the hats and the voice show too.
            const v = Math.min(1, Math.pow(raw, 0.8) * (1 + 0.8 * band / (ribbon.bars - 1)))
            next.push(v)
            top = Math.max(top, v)
        }
        ribbon.shown = next
        ribbon.peak = top
        if (!ribbon.sounding && top === 0 && ribbon.swell < 0.002 && ribbon.pulse < 0.002) {
            ribbon.swell = 0
            ribbon.pulse = 0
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
    Repeater {
        model: ribbon.bars
        Rectangle {
            required property int index
            readonly property real pitch: ribbon.width / ribbon.bars
            readonly property real value: index < ribbon.shown.length ? ribbon.shown[index] : 0
            width: Math.max(1, Math.round(pitch * 0.5))
            height: Math.max(width, Math.round(ribbon.height * value))
            x: Math.round(index * pitch + (pitch - width) / 2)
            y: Math.round((ribbon.height - height) / 2)
            radius: width / 2
            color: ribbon.accent
        }
    }
}
