// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick
import "scene.js" as Scene

// Before anything has played: the time of day, large, the date and an invitation.
Item {
    id: idle
    // Milliseconds since the epoch: the time shown.
    property double now: 0
    // The scene's proportional unit.
    property real u: 1
    // The program's icon, beside the invitation.
    property url iconSource
    // The room's name on a follower, which waits for its leader instead of a player; "" on a display with
    // players of its own.
    property string room: ""

    Column {
        anchors.centerIn: parent
        spacing: idle.u * 1.5
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: Scene.timeOfDay(idle.now, Qt.locale().timeFormat(Locale.ShortFormat))
            color: Qt.rgba(1, 1, 1, 0.86)
            font.family: "Noto Sans Display"
            font.pixelSize: idle.u * 22
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.formatDate(new Date(idle.now), "dddd d MMMM")
            color: Qt.rgba(1, 1, 1, 0.62)
            font.family: "Noto Sans"
            font.pixelSize: idle.u * 3.4
        }
        Item {
            width: 1
            height: idle.u * 4
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: idle.u * 1.4
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: idle.iconSource
                width: idle.u * 4.4
                height: width
                sourceSize.width: 128
                sourceSize.height: 128
                smooth: true
                opacity: 0.9
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: idle.room !== "" ? "Waiting for the leader of the room \u201c" + idle.room + "\u201d" : "Waiting for music \u2014 start a track in your player"
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.62)
                font.family: "Noto Sans"
                font.pixelSize: idle.u * Scene.smallestText
            }
        }
    }
}
