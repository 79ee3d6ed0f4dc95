import QtQuick
import "scene.js" as Scene

// Reads an artwork's pixels once, small, and hands on the palette taken from them (`sampled`); the default
// palette when there is no artwork or it cannot be read. It sits under the background and shows nothing.
Canvas {
    id: probe
    width: 96
    height: 96
    z: -1
    // The artwork URL the last palette was sampled from; stays on it while a new one loads.
    property string probed: ""
    property string pending: ""
    signal sampled(var palette)

    function sample(url) {
        if (pending !== "" && pending !== url)
            unloadImage(pending)
        pending = url
        if (url === "") {
            probed = ""
            sampled(Scene.defaultPalette)
            return
        }
        loadImage(url)
        if (isImageLoaded(url))
            requestPaint()
    }
    onImageLoaded: requestPaint()
    onPaint: {
        const url = pending
        if (url === "")
            return
        if (isImageError(url)) {
            console.log("artwork could not be read for its colours:", url)
            unloadImage(url)
            pending = ""
            sampled(Scene.defaultPalette)
            return
        }
        if (!isImageLoaded(url))
            return
        const ctx = getContext("2d")
        ctx.clearRect(0, 0, 96, 96)
        ctx.drawImage(url, 0, 0, 96, 96)
        const data = ctx.getImageData(0, 0, 96, 96).data
        unloadImage(url)
        pending = ""
        probed = url
        sampled(Scene.paletteFrom(data, 96))
    }
}
