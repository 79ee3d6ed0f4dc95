// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/PlayerFilter.h"

#include <algorithm>

namespace platform::mpris {

namespace {

QString busNameSuffix(const QString& busName)
{
    static const QString prefix = QStringLiteral("org.mpris.MediaPlayer2.");
    return busName.startsWith(prefix) ? busName.mid(prefix.size()) : busName;
}

bool anyStarts(const std::vector<std::string>& names, const QString& text)
{
    // An empty text, such as a missing Identity, matches no name.
    return !text.isEmpty() && std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return text.startsWith(QString::fromStdString(name), Qt::CaseInsensitive);
    });
}

} // namespace

bool filterAdmits(const PlayerFilter& filter, const QString& busName, const QString& identity)
{
    const QString suffix = busNameSuffix(busName);
    const auto matches
        = [&](const std::vector<std::string>& names) { return anyStarts(names, suffix) || anyStarts(names, identity); };
    // An ignored match wins over one in only: with "vlc" in both lists, the player stays out.
    return (filter.only.empty() || matches(filter.only)) && !matches(filter.ignored);
}

std::optional<bool> filterAdmitsByBusName(const PlayerFilter& filter, const QString& busName)
{
    const QString suffix = busNameSuffix(busName);
    if (anyStarts(filter.ignored, suffix))
        return false;
    // A yes needs an empty ignored list, since the Identity could still match an ignored name.
    // With only holding "vlc" and a suffix of "player1", the result is absent, because the
    // Identity may yet start with "vlc".
    if (filter.ignored.empty() && (filter.only.empty() || anyStarts(filter.only, suffix)))
        return true;
    return std::nullopt;
}

} // namespace platform::mpris
