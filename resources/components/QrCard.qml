import QtQuick

// A QR code for the guests to scan (the qr setting: a URL, a Wi-Fi join string), with the line that says
// what it is for. The code is the program's picture of its modules, scaled by whole pixels without
// smoothing, so every module is the same size and sharp-edged; it keeps its white quiet zone, and a white
// card with round corners frames it, so a camera finds it on a dark scene and on a light cover alike.
Item {
    id: card
    // The QrCode input ("" while absent) and QrLabel ("" while absent).
    property string source: ""
    property string label: ""
    // The largest side of the code, quiet zone included, in pixels; the code is a whole multiple of its
    // modules at most this large.
    property real side: 100
    // The scene's proportional unit, and the label's size in it.
    property real u: 1
    property real labelSize: 1.8

    readonly property bool shown: source !== "" && code.status === Image.Ready
    readonly property real padding: Math.round(u * 0.6)
    readonly property int codeSide: Math.max(1, Math.floor(side - 2 * padding))
    width: Math.max(tile.width, caption.visible ? caption.width : 0)
    height: tile.height + (caption.visible ? caption.anchors.topMargin + caption.height : 0)
    visible: shown

    Rectangle {
        id: tile
        anchors.horizontalCenter: parent.horizontalCenter
        width: code.width + 2 * card.padding
        height: code.height + 2 * card.padding
        radius: card.padding * 1.5
        color: "#ffffff"
        Image {
            id: code
            x: card.padding
            y: card.padding
            source: card.source
            sourceSize.width: card.codeSide
            sourceSize.height: card.codeSide
            smooth: false
            mipmap: false
            cache: false
            fillMode: Image.Pad
        }
    }
    Text {
        id: caption
        visible: card.label !== ""
        anchors.top: tile.bottom
        anchors.topMargin: card.u * 1.0
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, Math.max(tile.width * 1.5, card.u * 30))
        text: card.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: Qt.rgba(1, 1, 1, 0.78)
        font.pixelSize: card.u * card.labelSize
    }
}
