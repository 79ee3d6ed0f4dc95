import QtQuick

// One line of text that fits: it shrinks in steps down to 60% and wraps to `lines`; if it still does
// not fit, it shows on one line and scrolls slowly, so nothing is ever cut mid-glyph or overflows.
Item {
    id: fit
    property string text
    property real size: 20
    property int lines: 1
    property bool bold: false
    // No font family is named for track text: the default family lets the font system pick a face
    // per script (a named family makes Qt complain about scripts it lacks, such as Devanagari).
    property color colour: "white"
    property int align: Text.AlignLeft
    property bool scrolling: false
    // Scrolling runs only while music plays, at `speed` pixels a second.
    property bool running: false
    property real speed: size * 0.7
    property real fittedSize: size
    height: scrolling ? marqueeRow.height : label.height

    function refit() {
        if (width <= 0)
            return
        const steps = [1, 0.86, 0.74, 0.64]
        for (const f of steps) {
            measure.font.pixelSize = size * f
            if (!measure.truncated) {
                fittedSize = size * f
                scrolling = false
                return
            }
        }
        fittedSize = size * 0.8
        scrolling = true
    }
    // The sizes are tried on a copy of the label that is never shown, so the label's own size stays bound
    // to `fittedSize` and follows every change of text, size and width.
    Text {
        id: measure
        visible: false
        width: fit.width
        text: fit.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: fit.lines
        font.bold: fit.bold
        lineHeight: 0.98
    }
    // After the change has reached the copy: a handler here may run before its bindings.
    onTextChanged: Qt.callLater(refit)
    onSizeChanged: Qt.callLater(refit)
    onWidthChanged: Qt.callLater(refit)
    Component.onCompleted: refit()

    // Resting, the line ends in an ellipsis at a glyph boundary; moving, it runs through the edge and
    // a second copy follows, so each loop ends where it began.
    property bool moving: false
    function startMoving() {
        moving = true
    }
    function rest() {
        moving = false
        marqueeRow.x = 0
    }
    // Later: a stopped Animator writes its last value back after this handler.
    onRunningChanged: if (!running) Qt.callLater(rest)
    onScrollingChanged: if (!scrolling) Qt.callLater(rest)
    // The text is drawn in a box that clips always, so that combining marks stacked by the thousand stay
    // in it. At rest the box leaves room around the line for the accents and descenders of ordinary
    // text; scrolling, it is the line itself.
    readonly property real margin: scrolling ? 0 : fittedSize * 0.5
    Item {
        x: -fit.margin
        y: -fit.margin
        width: fit.width + 2 * fit.margin
        height: fit.height + 2 * fit.margin
        clip: true

        Text {
            id: label
            x: fit.margin
            y: fit.margin
            width: fit.width
            visible: !fit.scrolling
            text: fit.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: fit.lines
            horizontalAlignment: fit.align
            color: fit.colour
            font.bold: fit.bold
            font.pixelSize: fit.fittedSize
            lineHeight: 0.98
        }
        Row {
            id: marqueeRow
            visible: fit.scrolling
            spacing: fit.fittedSize * 2
            Text {
                id: first
                width: fit.moving ? second.implicitWidth : fit.width
                elide: fit.moving ? Text.ElideNone : Text.ElideRight
                text: fit.text
                textFormat: Text.PlainText
                color: fit.colour
                font.bold: fit.bold
                font.pixelSize: fit.fittedSize
            }
            Text {
                id: second
                visible: fit.moving
                text: fit.text
                textFormat: Text.PlainText
                color: fit.colour
                font.bold: fit.bold
                font.pixelSize: fit.fittedSize
            }
        }
    }
    SequentialAnimation {
        running: fit.scrolling && fit.running
        loops: Animation.Infinite
        PauseAnimation {
            duration: 4000
        }
        ScriptAction {
            script: fit.startMoving()
        }
        XAnimator {
            target: marqueeRow
            from: 0
            to: -(second.implicitWidth + marqueeRow.spacing)
            duration: Math.max(1000, (second.implicitWidth + marqueeRow.spacing) / fit.speed * 1000)
        }
        ScriptAction {
            script: fit.rest()
        }
    }
}
