// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick
import "scene.js" as Scene

// Reads an artwork's pixels once, small, and hands on the palette taken from them (`sampled`); the default
// palette when there is no artwork or it cannot be read. It also says whether the artwork is the program's
// own fallback icon (the picture `iconSource` shows), which is no cover to blow up to the frame. It sits
// under the background and shows nothing.
Canvas {
    id: probe
    width: 96
    height: 96
    z: -1
    // The artwork URL the last palette was sampled from; stays on it while a new one loads.
    property string probed: ""
    // The artwork URL being loaded to be sampled, "" for none.
    property string pending: ""
    // The fallback icon.
    property url iconSource
    // The fallback icon's pixels once read as the artwork is read ([] when it cannot be read).
    property var iconPixels: null
    // The palette taken from `url`, and whether that artwork is the fallback icon.
    signal sampled(var palette, string url, bool fallbackIcon)

    Component.onCompleted: {
        if (String(iconSource) === "")
            iconPixels = []
        else
            loadImage(iconSource)
    }

    function sample(url: string): void {
        if (pending !== "" && pending !== url)
            unloadImage(pending)
        pending = url
        if (url === "") {
            probed = ""
            sampled(Scene.defaultPalette, "", false)
            return
        }
        loadImage(url)
        if (isImageLoaded(url))
            requestPaint()
    }
    onImageLoaded: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        if (iconPixels === null) {
            if (isImageError(iconSource)) {
                iconPixels = []
            } else if (isImageLoaded(iconSource)) {
                ctx.clearRect(0, 0, 96, 96)
                ctx.drawImage(iconSource, 0, 0, 96, 96)
                iconPixels = Array.from(ctx.getImageData(0, 0, 96, 96).data)
                unloadImage(iconSource)
            } else {
                return
            }
        }
        const url = pending
        if (url === "")
            return
        if (isImageError(url)) {
            console.log("artwork could not be read for its colours:", url)
            unloadImage(url)
            pending = ""
            sampled(Scene.defaultPalette, url, false)
            return
        }
        if (!isImageLoaded(url))
            return
        ctx.clearRect(0, 0, 96, 96)
        ctx.drawImage(url, 0, 0, 96, 96)
        const data = ctx.getImageData(0, 0, 96, 96).data
        unloadImage(url)
        pending = ""
        probed = url
        sampled(Scene.paletteFrom(data, 96), url, Scene.samePicture(data, iconPixels))
    }
}
