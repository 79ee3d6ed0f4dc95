import QtQuick

// The line sung now with its sung part lit, word by word (LyricSung): the rest waits dimmed. It is plain
// text whose sung part is a selection that paints only the letters, so the text engine lights exactly those
// characters where they stand: from the right in Hebrew or Arabic, across a wrapped second line, around a
// word of another direction. Never editable, never focused, no cursor.
TextEdit {
    id: line
    // How many characters of `text` (as the composition counts them) are sung.
    property int sungLength: 0
    property color sungColour: "#f6f4f1"
    property color restColour: Qt.rgba(1, 1, 1, 0.46)

    readOnly: true
    selectByMouse: false
    selectByKeyboard: false
    activeFocusOnPress: false
    persistentSelection: true
    cursorVisible: false
    cursorDelegate: Item {}
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: restColour
    selectedTextColor: sungColour
    selectionColor: "transparent"

    function light() {
        line.select(0, Math.max(0, Math.min(line.sungLength, line.length)))
    }
    // After the new text is laid out: a handler here may run before the length follows it.
    onTextChanged: Qt.callLater(light)
    onSungLengthChanged: light()
    Component.onCompleted: light()
}
