// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QNetworkReply;

namespace platform::io {

// A reply held to limits a server cannot stretch: one deadline for the whole exchange (a server that trickles
// bytes is as bad as a silent one) and at most `maxBytes`, whether announced or streamed. Each limit aborts
// the reply and says why; the first reason is kept, since the abort's own error says less. Copies share it.
class LimitedReply {
public:
    LimitedReply(QNetworkReply* reply, int timeoutMs, std::int64_t maxBytes);

    // Ends the reply for a reason of the caller's own (a redirect it refuses, say).
    void abort(QString why) const;
    // Why the reply was ended early, or empty when it ran its course.
    QString failure() const { return *failure_; }

private:
    QNetworkReply* reply_;
    std::shared_ptr<QString> failure_;
};

} // namespace platform::io
