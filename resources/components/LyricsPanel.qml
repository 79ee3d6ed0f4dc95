// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// The track's lyrics, in a band across the bottom of the scene. Synced, the line sung now is large and the
// next one dimmed under it, to be read from across a room; unsynced, the whole text in smaller lines that
// scroll slowly with the track's progress. While the track has none the band has no height and draws
// nothing, so the scene above is laid out exactly as without lyrics.
Item {
    id: panel
    // The track has lyrics: the band takes its height.
    property bool present: false
    // The lyrics have line times: the line now and the next; else the whole text scrolls.
    property bool synced: false
    // The line sung now, "" between lines.
    property string lyric: ""
    // The next line with words.
    property string nextLyric: ""
    // The whole text, one line per line.
    property string lyrics: ""
    // The sung part of `lyric` (LyricSung).
    property string sung: ""
    // The line has word times: its sung part is lit as it is sung.
    property bool karaoke: false
    // Where the track is, in seconds (the unsynced text follows it).
    property real position: 0
    // The track's length, in seconds.
    property real duration: 0
    // Playing: long lines scroll.
    property bool playing: false
    // Portrait: a taller band, its lines centred in it.
    property bool portrait: false
    // Until the scene has been built, values are taken as they are, without transitions.
    property bool settled: false
    // How far from the band's bottom its text keeps: the screen's title-safe margin.
    property real safeBottom: 0
    // The scene's proportional unit.
    property real u: 1

    // What the scene gives up for the band; its owner lays the artwork and the text out in the rest (and may
    // make the band taller where there is room).
    // The band's height as the lyrics want it (bandHeight follows, animated).
    readonly property real wanted: present ? u * (portrait ? 30 : 22) + safeBottom : 0
    // The band's height now: what the owner lays the rest out around.
    property real bandHeight: wanted
    Behavior on bandHeight {
        enabled: panel.settled
        NumberAnimation {
            duration: 700
            easing.type: Easing.InOutQuad
        }
    }
    height: bandHeight
    visible: bandHeight > 0
    opacity: present ? 1 : 0
    Behavior on opacity {
        enabled: panel.settled
        OpacityAnimator {
            duration: 700
        }
    }

    // Synced: the line now, up to two lines, and the next one. Between lines the current one is empty and
    // the next stays, so the singers see what comes.
    Column {
        visible: panel.synced
        width: parent.width
        // Landscape has just the band: from its top. Portrait has the height under the text: centred in it.
        y: panel.portrait ? Math.round((parent.height - panel.safeBottom - height) / 2) : panel.u
        spacing: panel.u * 0.8

        // Room for two lines always, the line at its foot (a second line grows upward): the next line stays
        // put between lines and whether the line now takes one line or two.
        Item {
            width: parent.width
            height: Math.max(current.height, twoLines.height * 2 * 0.98)
            FontMetrics {
                id: twoLines
                font.pixelSize: current.size
                font.bold: true
            }
            FitText {
                id: current
                width: parent.width
                anchors.bottom: parent.bottom
                text: panel.lyric
                size: panel.u * 5.4
                lines: 2
                bold: true
                colour: "#f6f4f1"
                align: Text.AlignHCenter
                running: panel.playing
                // With word times the line below draws it, at the size this one fitted (a line too long
                // for that scrolls here, unlit).
                opacity: sungLine.visible ? 0 : 1
            }
            SungLine {
                id: sungLine
                visible: panel.karaoke && !current.scrolling
                width: parent.width
                anchors.bottom: parent.bottom
                text: panel.lyric
                sungLength: panel.lyric.startsWith(panel.sung) ? panel.sung.length : 0
                horizontalAlignment: TextEdit.AlignHCenter
                font.pixelSize: current.fittedSize
                font.bold: true
            }
        }
        FitText {
            width: parent.width
            text: panel.nextLyric
            size: panel.u * (panel.portrait ? 3.6 : 3.7)
            colour: Qt.rgba(1, 1, 1, 0.42)
            align: Text.AlignHCenter
            running: panel.playing
            // The line sung now scrolls first; one line moves at a time.
            turn: !current.scrolling
        }
    }

    // Unsynced: the whole text, its first line in the middle of the band when the track starts and its last
    // there when it ends, moved in whole pixels so that it repaints only when it visibly moves. Lines fade
    // out towards the band's edges instead of being cut there.
    // Made only while unsynced lyrics show. Kept, unseen, under synced ones, its bindings (its place follows
    // the track's position, its lines the text) ran again with every track, whose lyrics come a moment after
    // it, and the QML engine's memory grew with each. A Repeater of one: Qt 6.4's Loader cannot make a
    // component bound to this file.
    Repeater {
        model: !panel.synced && panel.lyrics !== "" ? 1 : 0
        Item {
            id: window
            width: panel.width
            height: panel.height - panel.safeBottom
            clip: true

            readonly property real fraction: panel.duration > 0 ? Math.max(0, Math.min(1, panel.position / panel.duration)) : 0
            // The view caps the text's length; this bounds how many lines a text of very short lines lays out.
            readonly property var lines: panel.lyrics.split("\n").slice(0, 400)

            Column {
                id: column
                width: parent.width
                spacing: panel.u * 0.6
                y: Math.round(window.height / 2 - firstHalf - (height - firstHalf - lastHalf) * window.fraction)
                readonly property real firstHalf: children.length > 1 ? children[0].height / 2 : 0
                readonly property real lastHalf: children.length > 1 ? children[children.length - 2].height / 2 : 0

                Repeater {
                    model: window.lines
                    Text {
                        required property string modelData
                        width: column.width
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                        color: "#f6f4f1"
                        font.pixelSize: panel.u * (panel.portrait ? 3.0 : 3.2)
                        // Full in the middle of the band, nothing at its edges.
                        readonly property real away: Math.abs(column.y + y + height / 2 - window.height / 2) / (window.height / 2)
                        opacity: Math.max(0, 1 - away * away) * 0.8
                    }
                }
            }
        }
    }
}
