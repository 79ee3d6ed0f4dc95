// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/io/Address.h"

namespace platform::io {

QUrl addressOf(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    static const QLatin1String kFile("file://");
    if (url.isValid() || !text.startsWith(kFile, Qt::CaseInsensitive))
        return url;
    // file://HOST/PATH, with the path as it stands: spaces, "%" and "#" are its own characters here.
    const QString rest = text.mid(kFile.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return url;
    QUrl spelled = QUrl::fromLocalFile(rest.mid(slash));
    spelled.setHost(rest.left(slash), QUrl::StrictMode);
    return spelled.isValid() ? spelled : url;
}

} // namespace platform::io
