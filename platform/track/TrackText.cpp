// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/track/TrackText.h"
#include "platform/track/ShapingCap.h"

#include <QLoggingCategory>

namespace platform::track {

namespace {

// Debug output of the caps (what was cut from whom). Off unless asked for with
// QT_LOGGING_RULES="ravezavo.track.debug=true".
Q_LOGGING_CATEGORY(lcTrack, "ravezavo.track", QtInfoMsg)

// A letter carries at most this many combining marks in a row, as Unicode's stream-safe text format allows:
// no script needs more, and even the few thousand the length cap leaves, stacked on one letter, cost the
// display's text layout hundreds of milliseconds each time it fits the line.
constexpr int kMostMarksInARow = 30;

QString withFewMarks(const QString& text, const QString& source, const char* key)
{
    qsizetype dropped = 0;
    QString kept = withoutMarkFloods(text, &dropped);
    if (dropped > 0)
        qCDebug(lcTrack) << source << "sent" << key << "with" << dropped << "combining marks beyond" << kMostMarksInARow
                         << "in a row - dropped";
    return kept;
}

} // namespace

// At most `longest` UTF-16 units, never half a surrogate pair, so the UTF-8 made from it is whole.
QString cappedTo(const QString& text, qsizetype longest, const QString& source, const char* key)
{
    if (text.size() <= longest)
        return text;
    qsizetype end = longest;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    qCDebug(lcTrack) << source << "sent" << key << "of" << text.size() << "characters - cut to" << end;
    return text.left(end); // a copy of what is kept, not of all that was sent
}

QString cappedText(const QString& text, const QString& source, const char* key)
{
    qsizetype dropped = 0;
    QString kept = withBoundedShaping(withFewMarks(cappedTo(text, kLongestText, source, key), source, key), &dropped);
    if (dropped > 0)
        qCDebug(lcTrack) << source << "sent" << key << "with more emoji or longer clusters than a text may shape -"
                         << dropped << "characters dropped";
    return kept;
}

QString withoutMarkFloods(const QString& text, qsizetype* droppedCount)
{
    QString kept;
    int run = 0;
    qsizetype dropped = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length
            = at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        const char32_t codePoint
            = length == 2 ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
        run = QChar::isMark(codePoint) ? run + 1 : 0;
        if (run > kMostMarksInARow) {
            if (dropped == 0)
                kept = text.left(at); // copied only when something goes
            dropped += length;
        } else if (dropped > 0) {
            kept.append(text.constData() + at, length);
        }
        at += length;
    }
    if (droppedCount)
        *droppedCount = dropped;
    return dropped == 0 ? text : kept;
}

} // namespace platform::track
