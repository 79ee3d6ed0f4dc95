// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick
import "scene.js" as Scene

// The progress bar with the elapsed time and the length. It shows `position`; the clock that runs it on
// between the player's updates is its owner's.
Item {
    id: progress
    // Where the bar stands, in seconds (it may have a fraction).
    property real position: 0
    // The track's length, in seconds.
    property real duration: 0
    // Playing: the bar's head shows and the fill is full strength.
    property bool playing: false
    // The palette's accent: the fill.
    property color accent: "white"
    // The scene's proportional unit.
    property real u: 1

    height: progress.u * (1.4 + Scene.smallestText * 1.3)
    // How much of the track has played, 0..1.
    readonly property real fraction: progress.duration > 0 ? Math.max(0, Math.min(1, progress.position / progress.duration)) : 0
    Rectangle {
        id: track
        width: parent.width
        height: Math.max(2, Math.round(progress.u * 0.55))
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.18)
    }
    Rectangle {
        id: fill
        height: track.height
        radius: height / 2
        // Whole pixels: the bar repaints only when it visibly moves.
        width: Math.max(height, Math.round(track.width * progress.fraction))
        color: progress.accent
        opacity: progress.playing ? 1 : 0.8
    }
    Rectangle {
        // The head of the bar.
        width: Math.round(track.height * 2.4)
        height: width
        radius: width / 2
        anchors.verticalCenter: track.verticalCenter
        x: fill.width - width / 2
        color: "#f6f4f1"
        visible: progress.playing
    }
    Text {
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        text: Scene.clockText(Math.floor(progress.position))
        color: Qt.rgba(1, 1, 1, 0.78)
        font.family: "DejaVu Sans"
        font.pixelSize: progress.u * Scene.smallestText
    }
    Text {
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: Scene.clockText(progress.duration)
        color: Qt.rgba(1, 1, 1, 0.78)
        font.family: "DejaVu Sans"
        font.pixelSize: progress.u * Scene.smallestText
    }
}
