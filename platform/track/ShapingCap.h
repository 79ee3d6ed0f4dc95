// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>

namespace platform::track {

// What shaping a text may cost: the length and mark caps let through texts that still stall the display's
// text layout for a second (4,096 regional indicators, one joined cluster of 2,000 code points, a thousand
// family emoji), since each emoji is a cluster of its own to shape and draw in colour. So a text keeps at most
// kMostEmojiClusters clusters that hold an emoji or a regional indicator (every flag, family and ordinary
// emoji of a title or a lyric line fits), and a cluster at most kLongestCluster code points (the longest
// emoji sequence has 10, a letter with its 30 marks 31).
inline constexpr int kMostEmojiClusters = 32;
inline constexpr int kLongestCluster = 32;

// `text` within those bounds: the emoji clusters beyond the first kMostEmojiClusters go whole, a longer
// cluster is cut after its first kLongestCluster code points (never leaving a joiner at its end). `dropped`,
// when given, is how many UTF-16 units went.
QString withBoundedShaping(const QString& text, qsizetype* dropped = nullptr);

} // namespace platform::track
