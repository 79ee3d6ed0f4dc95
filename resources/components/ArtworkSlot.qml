import QtQuick

// One of the artwork frame's two slots: the cover filling the frame, whatever its size (a browser hands over
// 150x150 covers: they are scaled up, smoothly), or the program's fallback icon at no more than twice its
// size, centred on the tile. `loadEnded` says it is ready or has failed.
Image {
    // The side of the square frame it is shown in.
    property real frameSize: 0
    // The artwork URL known to be the fallback icon.
    property string iconArtwork: ""
    signal loadEnded

    readonly property bool small: status === Image.Ready && iconArtwork !== "" && String(source) === iconArtwork
    width: small ? Math.min(implicitWidth * 2, frameSize * 0.5) : frameSize
    height: small ? Math.min(implicitHeight * 2, frameSize * 0.5) : frameSize
    anchors.centerIn: parent
    // Large covers are decoded down to the frame; smaller ones come as they are and are scaled up here.
    sourceSize.width: Math.ceil(frameSize)
    sourceSize.height: Math.ceil(frameSize)
    fillMode: Image.PreserveAspectCrop
    asynchronous: true
    // Every artwork arrives under a new URL: caching would only keep old covers alive.
    cache: false
    smooth: true
    opacity: 0
    onStatusChanged: {
        if (status === Image.Ready || status === Image.Error)
            loadEnded()
    }
}
