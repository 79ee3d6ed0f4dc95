// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// The artwork, filling the frame, cross-fading from one cover to the next; the program's fallback icon and no
// artwork at all sit on a tile in the palette's colours with the grooves of a record. A ring in the accent
// colour keeps the frame's edge visible on any cover, a black one on a black field too.
Item {
    id: frame
    // The artwork URL, "" while there is none.
    property string artwork: ""
    // The artwork URL known to be the program's fallback icon: it sits on the tile at its own scale.
    property string iconArtwork: ""
    // Playing: the artwork stands full size; paused, it steps back a little.
    property bool playing: false
    // Until the scene has been built, values are taken as they are, without transitions.
    property bool settled: false
    // The palette's accent: the tile's lighter end and the ring around the frame.
    property color accent: "white"
    // The palette's base colour, as an RGB triple in 0..1: the tile's darker end.
    property var base: [0, 0, 0]
    // The scene's proportional unit.
    property real u: 1
    // The picture shown when there is no artwork.
    property url iconSource
    // The side covers are decoded at: the frame's own, or the largest the frame takes where its size is
    // animated, so that a cover is not decoded again at every step.
    property real decodeSize: width

    // Paused: the artwork steps back a little.
    scale: frame.playing ? 1 : 0.94
    opacity: frame.playing ? 1 : 0.8
    Behavior on scale {
        enabled: frame.settled
        ScaleAnimator {
            duration: 1200
            easing.type: Easing.InOutCubic
        }
    }
    Behavior on opacity {
        enabled: frame.settled
        OpacityAnimator {
            duration: 1200
        }
    }

    // Shown when there is no artwork, or the artwork is the fallback icon.
    Rectangle {
        id: tile
        anchors.fill: parent
        visible: artA.small || artB.small || frame.artwork === "" || artA.status === Image.Error
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.lighter(frame.accent, 1.0)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(frame.base[0] * 2, frame.base[1] * 2, frame.base[2] * 2, 1)
            }
        }
        // Grooves of a record, drawn by the renderer, sharp at any size.
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.centerIn: parent
                width: tile.width * (0.9 - index * 0.13)
                height: width
                radius: width / 2
                color: "transparent"
                border.width: Math.max(1, frame.u * 0.12)
                border.color: Qt.rgba(1, 1, 1, 0.10 + index * 0.02)
            }
        }
        Image {
            anchors.centerIn: parent
            visible: frame.artwork === "" || artA.status === Image.Error
            source: frame.iconSource
            // A share of the frame, at every screen size (the same as the fallback icon's in a slot).
            width: tile.width * 0.34
            height: width
            sourceSize.width: 128
            sourceSize.height: 128
            smooth: true
        }
    }

    // Two artwork slots cross-fade: the new artwork loads in the hidden slot, then fades in.
    // Whether slot A is the one shown (B loads the next artwork).
    property bool useA: true
    // The artwork URL shown or loading, "" for none.
    property string current: ""
    function show(url: string): void {
        if (url === current)
            return
        current = url
        // A cover that comes while the last one still fades in (a player posting twice a second) would load
        // into the slot beneath it and leave both half transparent: the fade under way ends first.
        if (fadeIn.running) {
            fadeIn.stop()
            const shown = useA ? artA : artB
            shown.opacity = 1
        }
        const next = useA ? artB : artA
        next.source = url
        if (url === "" || next.status === Image.Ready || next.status === Image.Error)
            swap()
    }
    function swap(): void {
        useA = !useA
        const shown = useA ? artA : artB
        const hidden = useA ? artB : artA
        shown.z = 1
        hidden.z = 0
        // The scene's first cover is there in its first frame, not faded in.
        if (!frame.settled) {
            shown.opacity = 1
            hidden.source = ""
            return
        }
        fadeIn.target = shown
        fadeIn.restart()
    }
    function slotLoaded(slot: ArtworkSlot): void {
        if (String(slot.source) !== current)
            return
        if (slot.status === Image.Error)
            console.log("artwork could not be shown:", slot.source)
        const next = useA ? artB : artA
        if (next === slot)
            swap()
    }
    OpacityAnimator {
        id: fadeIn
        from: 0
        to: 1
        duration: 1400
        easing.type: Easing.InOutQuad
        onFinished: {
            const hidden = frame.useA ? artB : artA
            hidden.source = ""
        }
    }
    ArtworkSlot {
        id: artA
        frameSize: frame.width
        decodeSize: frame.decodeSize
        iconArtwork: frame.iconArtwork
        onLoadEnded: frame.slotLoaded(artA)
    }
    ArtworkSlot {
        id: artB
        frameSize: frame.width
        decodeSize: frame.decodeSize
        iconArtwork: frame.iconArtwork
        onLoadEnded: frame.slotLoaded(artB)
    }
    Component.onCompleted: show(artwork)
    onArtworkChanged: show(artwork)

    // The edge: a hairline keeps light covers from bleeding into the field, and a soft ring in the accent
    // colour just outside keeps dark covers from vanishing into it.
    Rectangle {
        anchors.fill: parent
        z: 2
        color: "transparent"
        border.width: Math.max(1, frame.u * 0.08)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        visible: !tile.visible
    }
    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property real step: Math.max(1, Math.round(frame.u * 0.18))
            anchors.centerIn: parent
            width: frame.width + 2 * step * (index + 1)
            height: frame.height + 2 * step * (index + 1)
            z: -1
            color: "transparent"
            border.width: step
            border.color: Qt.rgba(frame.accent.r, frame.accent.g, frame.accent.b, 0.30 - index * 0.09)
        }
    }
}
