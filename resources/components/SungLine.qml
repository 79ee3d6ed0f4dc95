// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

pragma ComponentBehavior: Bound
import QtQuick

// The line sung now with its sung part lit, word by word (LyricSung): the rest waits dimmed. It is plain
// text whose sung part is a selection that paints only the letters, so the text engine lights exactly those
// characters where they stand: from the right in Hebrew or Arabic, across a wrapped second line, around a
// word of another direction. Never editable, never focused, no cursor.
TextEdit {
    id: line
    // How many characters of `text` (as the composition counts them) are sung.
    property int sungLength: 0
    // The colour of the part sung.
    property color sungColour: "#f6f4f1"
    // The colour of the part still to come.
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

    // Only a selection that differs is set: selecting reports a change of the text, whose handler below
    // would otherwise select again on every turn of the event loop, redrawing the screen without end.
    function light(): void {
        const end = Math.max(0, Math.min(line.sungLength, line.length))
        if (line.selectionStart !== 0 || line.selectionEnd !== end)
            line.select(0, end)
    }
    // After the new text is laid out: a handler here may run before the length follows it.
    onTextChanged: Qt.callLater(light)
    onSungLengthChanged: light()
    Component.onCompleted: light()
}
