// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace platform::lyrics {

struct OnlineLimits {
    int timeoutMs = 5000; // the whole exchange, not only a silence
    std::int64_t maxBytes = 512 * 1024;
};

// What one question to the server was about.
struct TrackQuery {
    QString title;
    QString artist;
    QString album; // may be empty
    std::int64_t durationSeconds = 0; // 0: unknown
};

// The answer: found (text as sent: LRC or plain), the server has none, or the question failed (not cached:
// the next play asks again).
struct OnlineAnswer {
    enum class Kind { found, none, failed } kind = Kind::failed;
    QByteArray text;
    QString failure;
};

// Asks an LRCLIB-compatible server, one GET to <server>/api/get with the track's name, artist, album and
// duration: https only, with a deadline and a size cap. Lives on the GUI thread; nothing waits.
class OnlineLyrics final : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(OnlineAnswer)>;

    OnlineLyrics(QUrl server, OnlineLimits limits, QObject* parent = nullptr);
    ~OnlineLyrics() override;

    // Why this server cannot be asked (no host, or a scheme other than https, unless plain http to this
    // machine's loopback address), or empty when it can.
    static QString refusal(const QUrl& server);

    // Starts the question; the callback runs later from the event loop, never from inside lookUp, and never
    // after cancel(). One question at a time: a new one cancels the one before.
    void lookUp(const TrackQuery& query, Callback callback);
    void cancel();
    bool busy() const { return reply_ != nullptr; }
    // Questions sent so far (tests check that none goes out while the setting is off).
    int sent() const { return sent_; }

    // The body of a server's answer, decoded: lyrics (synced preferred), none, or failed for anything that
    // is not the JSON object it should be.
    static OnlineAnswer decodeAnswer(const QByteArray& body);

private:
    void finish(OnlineAnswer answer);

    const QUrl server_;
    const OnlineLimits limits_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    Callback callback_;
    int sent_ = 0;
};

} // namespace platform::lyrics
