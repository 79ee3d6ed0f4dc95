// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// One of the artwork frame's two slots. A cover is shown whole, fitted inside the frame (a 4:1 banner is not
// centre-cropped to its middle), and scaled up by at most twice its size (a 48x48 thumbnail blown up to the
// frame is mush); where it leaves the frame uncovered, the cover itself fills the frame behind it, blurred.
// The blur is the cover decoded tiny and stretched smoothly: one decode per cover, no filter per frame. The
// program's fallback icon sits on the tile at the tile's own icon size. `loadEnded` says it is ready or failed.
Item {
    id: slot
    // The side of the square frame it is shown in.
    property real frameSize: 0
    // The side the cover is decoded at: the frame's, or larger where the frame's size is animated.
    property real decodeSize: frameSize
    // The artwork URL known to be the fallback icon.
    property string iconArtwork: ""
    // The artwork URL shown here, "" for none.
    property alias source: cover.source
    // The cover's loading status (Image.Null, Loading, Ready, Error).
    readonly property alias status: cover.status
    // The fallback icon, shown small on the tile rather than as a cover.
    readonly property bool small: cover.status === Image.Ready && slot.iconArtwork !== "" && String(cover.source) === slot.iconArtwork
    signal loadEnded

    width: slot.frameSize
    height: slot.frameSize
    anchors.centerIn: parent
    opacity: 0

    Image {
        id: blurred
        anchors.fill: parent
        // Only where the cover leaves part of the frame uncovered.
        visible: !slot.small && cover.status === Image.Ready && (cover.paintedWidth < slot.frameSize - 1 || cover.paintedHeight < slot.frameSize - 1)
        source: blurred.visible ? cover.source : ""
        sourceSize.width: 10
        sourceSize.height: 10
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        smooth: true
    }
    // A little darker behind, so the sharp cover stands out from its own blur.
    Rectangle {
        anchors.fill: parent
        visible: blurred.visible
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Image {
        id: cover
        anchors.centerIn: parent
        // Large covers are decoded down to the frame; smaller ones come as they are and are scaled up here, by
        // twice at most.
        readonly property real side: slot.small ? slot.frameSize * 0.34 : Math.min(slot.frameSize, 2 * cover.natural)
        // The longer side of the picture as decoded, taken when it is ready: bound to the implicit size
        // directly, the size would follow its own changes.
        property real natural: 0
        width: cover.side
        height: cover.side
        sourceSize.width: Math.ceil(slot.decodeSize)
        sourceSize.height: Math.ceil(slot.decodeSize)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        // Every artwork arrives under a new URL: caching would only keep old covers alive.
        cache: false
        smooth: true
        onStatusChanged: {
            if (cover.status === Image.Ready)
                cover.natural = Math.max(cover.implicitWidth, cover.implicitHeight)
            if (cover.status === Image.Ready || cover.status === Image.Error)
                slot.loadEnded()
        }
    }
}
