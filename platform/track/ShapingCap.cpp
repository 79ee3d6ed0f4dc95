// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/track/ShapingCap.h"

#include <QTextBoundaryFinder>

namespace platform::track {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

// Code points that make a cluster an emoji for shaping: regional indicators, the pictographic planes and
// blocks, the tags of subdivision flags and the emoji presentation selector.
bool isEmojiLike(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF)
        || (c >= 0x2300 && c <= 0x23FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0xFE0F;
}

bool needsLook(const QString& text)
{
    // Nothing to do for texts with neither a surrogate, a symbol block nor a joiner: most titles.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c.isSurrogate() || (u >= 0x2300 && u <= 0x2BFF) || u == kZeroWidthJoiner || u == 0xFE0F || QChar::isMark(u))
            return true;
    }
    return false;
}

} // namespace

QString withBoundedShaping(const QString& text, qsizetype* droppedCount)
{
    if (droppedCount)
        *droppedCount = 0;
    if (!needsLook(text))
        return text;
    QString kept;
    kept.reserve(text.size());
    qsizetype dropped = 0;
    int emojiClusters = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end != -1 && start < text.size();
         start = end, end = clusters.toNextBoundary()) {
        bool emoji = false;
        int codePoints = 0;
        qsizetype keptEnd = start;
        for (qsizetype at = start; at < end;) {
            const qsizetype length
                = at + 1 < end && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
            const char32_t c
                = length == 2 ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
            emoji = emoji || isEmojiLike(c);
            if (++codePoints <= kLongestCluster)
                keptEnd = at + length;
            at += length;
        }
        if (emoji && ++emojiClusters > kMostEmojiClusters) {
            dropped += end - start;
            continue;
        }
        // A cut cluster must not end in a joiner: that would join it to whatever follows.
        while (keptEnd < end && keptEnd > start && text.at(keptEnd - 1).unicode() == kZeroWidthJoiner)
            --keptEnd;
        kept.append(text.constData() + start, keptEnd - start);
        dropped += end - keptEnd;
    }
    if (droppedCount)
        *droppedCount = dropped;
    return dropped == 0 ? text : kept;
}

} // namespace platform::track
