// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>
#include <QUrl>

namespace platform::io {

// The address a player names (an artwork's, a track's), strictly parsed; except that a file:// address whose
// path is not percent-encoded is taken as the path it spells. Strawberry sends its covers and tracks so
// (`file:///music/Loopback Sessions/cover.jpg`), which a strict parser refuses: nearly every real library has
// a space in some folder's name. An address that is neither stays invalid.
QUrl addressOf(const QString& text);

} // namespace platform::io
