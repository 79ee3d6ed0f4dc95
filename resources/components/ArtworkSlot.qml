import QtQuick

// One of the artwork frame's two slots: the cover decoded at the frame's size, or small artwork (such as the
// fallback icon) at no more than twice its size, centred. `loadEnded` says it is ready or has failed.
Image {
    // The side of the square frame it is shown in.
    property real frameSize: 0
    signal loadEnded

    readonly property bool small: status === Image.Ready && implicitWidth > 0 && implicitWidth <= 160
    width: small ? Math.min(implicitWidth * 2, frameSize * 0.5) : frameSize
    height: small ? Math.min(implicitHeight * 2, frameSize * 0.5) : frameSize
    anchors.centerIn: parent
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
