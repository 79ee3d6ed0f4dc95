// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// One line of text that fits: it shrinks in steps down to 60% and wraps to `lines`; if it still does
// not fit, it shows on one line and scrolls slowly, so nothing is ever cut mid-glyph or overflows.
Item {
    id: fit
    // The text, shown as plain text.
    property string text
    // The pixel size it is shown at when it fits.
    property real size: 20
    // How many lines it may wrap to before it scrolls.
    property int lines: 1
    // Bold (the title, the line sung now).
    property bool bold: false
    // No font family is named for track text: the default family lets the font system pick a face
    // per script (a named family makes Qt complain about scripts it lacks, such as Devanagari).
    property color colour: "white"
    // The horizontal alignment of a line that fits.
    property int align: Text.AlignLeft
    // Set by refit: the text does not fit even at the smallest step, so it shows on one line and scrolls.
    property bool scrolling: false
    // Scrolling runs only while music plays, at `speed` pixels a second.
    property bool running: false
    // Whether this line may scroll now: of several long lines, one moves at a time, and its owner passes
    // the turn on when `passed` says a pass has ended.
    property bool turn: true
    signal passed
    // How fast a scrolling line moves, in pixels a second.
    property real speed: size * 0.7
    // The pixel size chosen by refit.
    property real fittedSize: size
    height: scrolling ? oneLine.height : label.height

    function refit(): void {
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
    // A scrolling line is on its way (after its rest at the start).
    property bool moving: false
    // How far the moving line has run to the left, in pixels.
    property real offset: 0
    function startMoving(): void {
        fit.moving = true
    }
    function rest(): void {
        fit.moving = false
        fit.offset = 0
    }
    function endPass(): void {
        fit.rest()
        fit.passed()
    }
    // Later: a stopped animation writes its last value back after this handler.
    onRunningChanged: if (!fit.running) Qt.callLater(fit.rest)
    onScrollingChanged: if (!fit.scrolling) Qt.callLater(fit.rest)
    onTurnChanged: if (!fit.turn) Qt.callLater(fit.rest)

    // A scrolling line fades out over this width at each edge of its box instead of cutting letters there.
    // With no masks on the software renderer, the fade is the line drawn again in narrow clipped strips of
    // falling opacity; the left fade only while the line moves, so a resting line starts with a whole letter.
    // The width of the fade at each edge.
    readonly property real fade: Math.min(fit.fittedSize * 0.9, fit.width / 6)
    // How many strips each fade is drawn in.
    readonly property int fadeSteps: 6
    // The edge between strip `k` and strip `k + 1`, on a whole pixel: the renderer snaps each clip's
    // position and width apart, so strips of fractional width leave a dark seam through the letters.
    function stripEdge(k: int): real {
        const n = fit.fadeSteps
        const step = fit.fade / n
        if (k <= n)
            return Math.round(k * step)
        return Math.round(fit.width - fit.fade + (k - n - 1) * step)
    }
    function strip(index: int): var {
        const n = fit.fadeSteps
        const x = fit.stripEdge(index)
        const width = Math.max(0, fit.stripEdge(index + 1) - x)
        if (index < n)
            return {"x": x, "width": width, "opacity": fit.moving ? (index + 0.5) / n : 1}
        if (index === n)
            return {"x": x, "width": width, "opacity": 1}
        const i = index - n - 1
        return {"x": x, "width": width, "opacity": (n - i - 0.5) / n}
    }
    // The line's width on one line, for the length of a pass.
    Text {
        id: oneLine
        visible: false
        text: fit.text
        textFormat: Text.PlainText
        font.bold: fit.bold
        font.pixelSize: fit.fittedSize
    }

    // The text is drawn in a box that clips always, so that combining marks stacked by the thousand stay
    // in it. At rest the box leaves room around the line for the accents and descenders of ordinary
    // text; scrolling, it is the line itself.
    // Room around a resting line for accents and descenders.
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
        Repeater {
            model: fit.scrolling ? 2 * fit.fadeSteps + 1 : 0
            Item {
                id: cut
                required property int index
                readonly property var place: fit.strip(cut.index)
                x: cut.place.x
                width: cut.place.width
                height: marqueeRow.height
                opacity: cut.place.opacity
                clip: true
                Row {
                    id: marqueeRow
                    // Whole pixels: the line repaints only when it visibly moves.
                    x: Math.round(fit.offset) - cut.x
                    spacing: fit.fittedSize * 2
                    Text {
                        width: fit.moving ? oneLine.implicitWidth : fit.width
                        elide: fit.moving ? Text.ElideNone : Text.ElideRight
                        text: fit.text
                        textFormat: Text.PlainText
                        color: fit.colour
                        font.bold: fit.bold
                        font.pixelSize: fit.fittedSize
                    }
                    Text {
                        visible: fit.moving
                        text: fit.text
                        textFormat: Text.PlainText
                        color: fit.colour
                        font.bold: fit.bold
                        font.pixelSize: fit.fittedSize
                    }
                }
            }
        }
    }
    SequentialAnimation {
        running: fit.scrolling && fit.running && fit.turn
        loops: Animation.Infinite
        PauseAnimation {
            duration: 4000
        }
        ScriptAction {
            script: fit.startMoving()
        }
        NumberAnimation {
            target: fit
            property: "offset"
            from: 0
            to: -(oneLine.implicitWidth + fit.fittedSize * 2)
            duration: Math.max(1000, (oneLine.implicitWidth + fit.fittedSize * 2) / fit.speed * 1000)
        }
        ScriptAction {
            script: fit.endPass()
        }
    }
}
