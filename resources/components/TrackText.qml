// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// The text block: the eyebrow, the title (up to two lines), the artist, the album and the progress bar.
// On a track change it fades out, says `fadedOut` so that its owner puts the new track's text in, and
// fades in again: never half of one track and half of the next.
Item {
    id: block
    // The track's title as shown: "" where absent.
    property string song: ""
    // The artist as shown: "" where absent.
    property string artist: ""
    // The album (a stream's station) as shown: "" where absent.
    property string album: ""
    // Playing: the eyebrow says so and long lines scroll.
    property bool playing: false
    // Not playing because the player stopped, not paused.
    property bool stopped: false
    // A stream: no progress bar, the eyebrow says LIVE STREAM.
    property bool stream: false
    // Portrait: the text is centred under the artwork.
    property bool portrait: false
    // Where the bar stands, in seconds.
    property real position: 0
    // The track's length, in seconds.
    property real duration: 0
    // The background's time, which the eyebrow's bars follow.
    property real phase: 0
    // The palette's accent: the eyebrow and the bar's fill.
    property color accent: "white"
    // The scene's proportional unit.
    property real u: 1
    // The old text has faded out: the owner puts the new track's text in now.
    signal fadedOut

    function changeTrack(): void {
        textSwap.restart()
    }
    // Halfway through the swap, unseen: the owner puts the new text in, and the title has the first turn.
    function swapText(): void {
        block.fadedOut()
        block.scrollTurn = 0
    }

    // Of the lines too long to fit (they scroll), one moves at a time: each takes a pass, then the next
    // scrolling one below it has its turn, and the title comes first for each track.
    // Which line (0 title, 1 artist, 2 album) may scroll now.
    property int scrollTurn: 0
    // The lines that may scroll, in turn order.
    readonly property var scrollers: [title, artistLine, albumLine]
    function passTurn(): void {
        for (let i = 1; i <= scrollers.length; ++i) {
            const next = (scrollTurn + i) % scrollers.length
            if (scrollers[next].scrolling && scrollers[next].visible) {
                scrollTurn = next
                return
            }
        }
    }
    // The line that has the turn no longer scrolls (a new text fits): the next one that does takes it.
    function settleTurn(): void {
        if (!scrollers[scrollTurn].scrolling || !scrollers[scrollTurn].visible)
            passTurn()
    }

    height: textColumn.height
    // The lines' alignment: centred in portrait, left in landscape.
    readonly property int align: block.portrait ? Text.AlignHCenter : Text.AlignLeft

    SequentialAnimation {
        id: textSwap
        OpacityAnimator {
            target: textColumn
            to: 0
            duration: 450
            easing.type: Easing.InQuad
        }
        ScriptAction {
            script: block.swapText()
        }
        OpacityAnimator {
            target: textColumn
            to: 1
            duration: 800
            easing.type: Easing.OutQuad
        }
    }

    Column {
        id: textColumn
        width: parent.width
        spacing: block.u * 1.2

        Eyebrow {
            // A binding, not an anchor that comes and goes: a screen that changes size passes through
            // other shapes on the way (width first, then height), and an anchor once dropped leaves the
            // eyebrow where it last stood instead of over the title.
            x: block.portrait ? Math.round((parent.width - width) / 2) : 0
            playing: block.playing
            stopped: block.stopped
            stream: block.stream
            phase: block.phase
            accent: block.accent
            u: block.u
        }

        FitText {
            id: title
            width: parent.width
            text: block.song !== "" ? block.song : (block.album !== "" ? block.album : "Unknown title")
            size: block.u * (block.portrait ? 6.6 : 7.4)
            lines: 2
            bold: true
            colour: "#f6f4f1"
            align: block.align
            running: block.playing
            turn: block.scrollTurn === 0
            onPassed: block.passTurn()
            onScrollingChanged: Qt.callLater(block.settleTurn)
        }
        FitText {
            id: artistLine
            width: parent.width
            text: block.artist
            visible: text !== ""
            size: block.u * (block.portrait ? 3.9 : 4.3)
            colour: Qt.rgba(0.80 + 0.2 * block.accent.r, 0.80 + 0.2 * block.accent.g, 0.80 + 0.2 * block.accent.b, 0.95)
            align: block.align
            running: block.playing
            turn: block.scrollTurn === 1
            onPassed: block.passTurn()
            onScrollingChanged: Qt.callLater(block.settleTurn)
        }
        FitText {
            id: albumLine
            width: parent.width
            // While a stream plays, the album input carries the station or show: it follows.
            text: block.album !== "" && (block.song !== "" || block.stream) && block.album !== title.text ? block.album : ""
            visible: text !== ""
            size: block.u * (block.portrait ? 3.0 : 3.2)
            colour: Qt.rgba(1, 1, 1, 0.62)
            align: block.align
            running: block.playing
            turn: block.scrollTurn === 2
            onPassed: block.passTurn()
            onScrollingChanged: Qt.callLater(block.settleTurn)
        }

        Item {
            width: 1
            height: block.u * 2
        }

        // A stream has no progress bar.
        ProgressBar {
            visible: !block.stream
            width: parent.width
            position: block.position
            duration: block.duration
            playing: block.playing
            accent: block.accent
            u: block.u
        }
    }
}
