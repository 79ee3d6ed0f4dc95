// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// "Up next": the next track's title and artist (NextSong, NextArtist), quietly, in the last 30 seconds of
// a track, when the player says what comes. Nothing of it in the first seconds after a track change, when
// the next track the player names may still be the one just started, and nothing on a stream.
Item {
    id: upNext
    // NextSong and NextArtist, "" where absent.
    property string song: ""
    // The next track's artist, "" where absent.
    property string artist: ""
    // Seconds into the track, as shown.
    property real position: 0
    // The track's length in seconds, as shown.
    property real duration: 0
    // Changes with every track (any text that does): the hold after a track change counts from then.
    property string trackKey: ""
    // Milliseconds since the epoch, from the scene's tick.
    property double now: 0
    // The palette's accent.
    property color accent: "white"
    // Until the scene has been built, values are taken as they are, without transitions.
    property bool settled: false
    // The scene's proportional unit.
    property real u: 1
    // The lines' alignment.
    property int align: Text.AlignLeft

    // When the track changed last (ms since the epoch), on the scene's tick: its clock may be stepped.
    property double trackSince: 0
    onTrackKeyChanged: trackSince = upNext.now
    readonly property bool due: song !== "" && duration > 0 && duration - position <= 30 && now - trackSince > 6000

    height: column.height
    opacity: due ? 0.8 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: upNext.settled
        OpacityAnimator {
            duration: 1200
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: upNext.u * 0.5
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: upNext.align
            text: "UP NEXT"
            color: upNext.accent
            font.bold: true
            font.letterSpacing: upNext.u * 0.35
            font.pixelSize: upNext.u * 1.5
        }
        FitText {
            width: parent.width
            text: upNext.song + (upNext.artist !== "" ? " \u2014 " + upNext.artist : "")
            size: upNext.u * 2.6
            colour: Qt.rgba(1, 1, 1, 0.72)
            align: upNext.align
            running: false
        }
    }
}
