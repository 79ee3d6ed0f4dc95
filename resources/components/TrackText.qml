import QtQuick

// The text block: the eyebrow, the title (up to two lines), the artist, the album and the progress bar.
// On a track change it fades out, says `fadedOut` so that its owner puts the new track's text in, and
// fades in again: never half of one track and half of the next.
Item {
    id: block
    // The track's text as shown: "" where absent.
    property string song: ""
    property string artist: ""
    property string album: ""
    property bool playing: false
    property bool stream: false
    property bool portrait: false
    // The progress, in seconds: where the bar stands and the track's length.
    property real position: 0
    property real duration: 0
    // The background's time, which the eyebrow's bars follow.
    property real phase: 0
    property color accent: "white"
    // The scene's proportional unit.
    property real u: 1
    signal fadedOut

    function changeTrack() {
        textSwap.restart()
    }

    height: textColumn.height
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
            script: block.fadedOut()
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
        }
        FitText {
            width: parent.width
            text: block.artist
            visible: text !== ""
            size: block.u * (block.portrait ? 3.9 : 4.3)
            colour: Qt.rgba(0.80 + 0.2 * block.accent.r, 0.80 + 0.2 * block.accent.g, 0.80 + 0.2 * block.accent.b, 0.95)
            align: block.align
            running: block.playing
        }
        FitText {
            width: parent.width
            // While a stream plays, the album input carries the station or show: it follows.
            text: block.album !== "" && (block.song !== "" || block.stream) && block.album !== title.text ? block.album : ""
            visible: text !== ""
            size: block.u * (block.portrait ? 3.0 : 3.2)
            colour: Qt.rgba(1, 1, 1, 0.62)
            align: block.align
            running: block.playing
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
