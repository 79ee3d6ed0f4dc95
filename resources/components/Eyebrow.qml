// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick
import "scene.js" as Scene

// What is happening, in small spaced capitals: three level bars while playing, two still bars while paused,
// a pulsing dot for a stream.
Row {
    id: eyebrow
    // Playing: the bars move (or the dot pulses) and it says NOW PLAYING or LIVE STREAM.
    property bool playing: false
    // Not playing because the player stopped: it says so, rather than PAUSED.
    property bool stopped: false
    // A stream: a pulsing dot instead of the bars, LIVE STREAM or STREAM PAUSED.
    property bool stream: false
    // The background's time: the bars move with it.
    property real phase: 0
    // The palette's accent: the bars and the words.
    property color accent: "white"
    // The scene's proportional unit.
    property real u: 1

    spacing: eyebrow.u * 1.2
    height: eyebrow.u * 3.4
    Item {
        width: eyebrow.u * 2.6
        height: parent.height
        Repeater {
            model: 3
            Rectangle {
                required property int index
                readonly property real level: eyebrow.playing ? 0.35 + 0.65 * Math.abs(Math.sin(eyebrow.phase * (2.1 + index * 0.7) + index * 1.9)) : (index === 1 ? 0 : 0.8)
                visible: eyebrow.stopped && !eyebrow.playing ? false : (!eyebrow.stream || !eyebrow.playing ? index !== 1 || eyebrow.playing : false)
                x: index * eyebrow.u * 0.95
                width: eyebrow.u * 0.6
                height: Math.round(parent.height * 0.8 * level)
                anchors.bottom: parent.bottom
                anchors.bottomMargin: parent.height * 0.1
                radius: width / 2
                color: eyebrow.accent
            }
        }
        // Stopped: the square of a stop key.
        Rectangle {
            visible: eyebrow.stopped && !eyebrow.playing
            width: eyebrow.u * 1.7
            height: width
            radius: eyebrow.u * 0.2
            anchors.verticalCenter: parent.verticalCenter
            color: eyebrow.accent
        }
        Rectangle {
            visible: eyebrow.stream && eyebrow.playing
            width: eyebrow.u * 1.2
            height: width
            radius: width / 2
            anchors.centerIn: parent
            color: eyebrow.accent
            opacity: 0.6 + 0.4 * Math.sin(eyebrow.phase * 2.5)
        }
    }
    Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: eyebrow.playing ? (eyebrow.stream ? "LIVE STREAM" : "NOW PLAYING") : (eyebrow.stopped ? "STOPPED" : (eyebrow.stream ? "STREAM PAUSED" : "PAUSED"))
        color: eyebrow.accent
        font.family: "Noto Sans"
        font.bold: true
        // Capitals: as tall as the smallest text's digits at a smaller size.
        font.pixelSize: eyebrow.u * Scene.smallestText * 0.86
        font.letterSpacing: eyebrow.u * 0.45
    }
}
