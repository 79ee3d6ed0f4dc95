// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/io/LimitedReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace platform::io {

LimitedReply::LimitedReply(QNetworkReply* reply, int timeoutMs, std::int64_t maxBytes)
    : reply_(reply)
    , failure_(std::make_shared<QString>())
{
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply,
        [*this, timeoutMs] { abort(QStringLiteral("no answer within %1 ms").arg(timeoutMs)); });
    deadline->start(timeoutMs);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [*this, maxBytes] {
        // Qt drops a header it cannot take (one of a megabyte, say) whole and goes on with the body: an answer
        // without a single header line is such a one, not a server's ordinary answer.
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300 && reply_->rawHeaderList().isEmpty())
            return abort(QStringLiteral("an answer whose header could not be read (too large)"));
        bool known = false;
        const qint64 announced = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes)
            abort(QStringLiteral("%1 bytes announced, more than the %2 allowed").arg(announced).arg(maxBytes));
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [*this, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            abort(QStringLiteral("more than the %1 bytes allowed").arg(maxBytes));
    });
}

void LimitedReply::abort(QString why) const
{
    if (failure_->isEmpty())
        *failure_ = std::move(why);
    reply_->abort();
}

} // namespace platform::io
