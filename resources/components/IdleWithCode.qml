import QtQuick

// The idle scene of the installed scenes: the time of day, the date and the invitation, and with a QR code
// (the qr setting) the code large beside them (under them in portrait), the one thing to do while nothing
// plays. Fades in while `shown`.
Item {
    id: idle
    property bool shown: false
    property bool settled: false
    property bool portrait: false
    property double now: 0
    property real u: 1
    property url iconSource
    // The QrCode and QrLabel inputs, "" while absent.
    property string qrCode: ""
    property string qrLabel: ""

    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: idle.settled
        OpacityAnimator {
            duration: 900
        }
    }

    IdleScene {
        anchors.fill: parent
        anchors.rightMargin: code.shown && !idle.portrait ? idle.width * 0.45 : 0
        anchors.bottomMargin: code.shown && idle.portrait ? idle.height * 0.45 : 0
        now: idle.now
        u: idle.u
        iconSource: idle.iconSource
    }
    QrCard {
        id: code
        source: idle.qrCode
        label: idle.qrLabel
        side: idle.u * 42
        u: idle.u
        labelSize: 2.6
        x: idle.portrait ? (idle.width - width) / 2 : idle.width * 0.55 + (idle.width * 0.42 - width) / 2
        y: idle.portrait ? idle.height * 0.55 + (idle.height * 0.42 - height) / 2 : (idle.height - height) / 2
    }
}
