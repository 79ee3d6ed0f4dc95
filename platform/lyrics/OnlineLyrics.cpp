// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/OnlineLyrics.h"
#include "platform/io/LimitedReply.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace platform::lyrics {

namespace {

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace

OnlineLyrics::OnlineLyrics(QUrl server, OnlineLimits limits, QObject* parent)
    : QObject(parent)
    , server_(std::move(server))
    , limits_(limits)
{
}

OnlineLyrics::~OnlineLyrics()
{
    cancel();
}

QString OnlineLyrics::refusal(const QUrl& server)
{
    if (!server.isValid() || server.host().isEmpty())
        return QStringLiteral("not a server address");
    const QString scheme = server.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    // Track names go to the server: never in the clear, but a server on this machine (a test's, a local
    // mirror) is reached without leaving it.
    if (scheme == QLatin1String("http") && isLoopback(server))
        return {};
    return QStringLiteral("only https://, or http:// to localhost, is used");
}

// Drops the pending question without telling its caller, whose callback is never run.
void OnlineLyrics::cancel()
{
    callback_ = nullptr;
    if (QNetworkReply* reply = reply_.data()) {
        reply_ = nullptr;
        // Must come before abort(), which emits finished at once and would otherwise run the
        // handler for a question already dropped.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void OnlineLyrics::finish(OnlineAnswer answer)
{
    // The member is emptied before the call, so a question is answered at most once and the
    // callback may itself call lookUp without its new callback being wiped afterwards.
    auto callback = std::move(callback_);
    callback_ = nullptr;
    if (callback)
        callback(std::move(answer));
}

// Holds one question at a time: a new one cancels the one before. The answer arrives through
// finish, after this method has returned.
void OnlineLyrics::lookUp(const TrackQuery& query, Callback callback)
{
    cancel();
    callback_ = std::move(callback);
    if (const QString why = refusal(server_); !why.isEmpty()) {
        // Delivered from the event loop, so a refusal reaches the caller in the same order as a
        // network answer.
        QTimer::singleShot(0, this, [this, why] { finish({OnlineAnswer::Kind::failed, {}, why}); });
        return;
    }
    if (!network_)
        network_ = new QNetworkAccessManager(this);

    QUrl url = server_;
    QString path = url.path();
    // A server path of /lyrics and one of /lyrics/ both give /lyrics/api/get, and an empty path
    // gives /api/get.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("api/get"));
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("track_name"), query.title);
    parameters.addQueryItem(QStringLiteral("artist_name"), query.artist);
    if (!query.album.isEmpty())
        parameters.addQueryItem(QStringLiteral("album_name"), query.album);
    // The length is 0 when the player reported none, and it is then left out rather than sent as a
    // real duration.
    if (query.durationSeconds > 0)
        parameters.addQueryItem(QStringLiteral("duration"), QString::number(query.durationSeconds));
    url.setQuery(parameters);

    QNetworkRequest request(url);
    // A redirect stays on the same server and scheme: the answer comes from where the user pointed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(limits_.timeoutMs);
    // With both cookie attributes on Manual, none are sent from the manager's jar and none are
    // stored in it.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ravezavo"));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    ++sent_;

    const io::LimitedReply limited(reply, limits_.timeoutMs, limits_.maxBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, limited] {
        reply->deleteLater();
        // Only the reply still held in reply_ may answer; another one would hand its result to a
        // newer question's callback.
        if (reply_ != reply)
            return;
        // Cleared before any finish below, because the callback may call lookUp, whose cancel
        // would otherwise act on this completed reply.
        reply_ = nullptr;
        if (const QString failure = limited.failure(); !failure.isEmpty())
            return finish({OnlineAnswer::Kind::failed, {}, failure});
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The server's way of saying it knows no lyrics for the track.
        if (status == 404)
            return finish({OnlineAnswer::Kind::none, {}, {}});
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return finish({OnlineAnswer::Kind::failed, {}, reply->errorString()});
        // One byte more than allowed is requested so that a body of exactly maxBytes passes and a
        // longer one shows itself without being read whole.
        const QByteArray body = reply->read(limits_.maxBytes + 1);
        if (body.size() > limits_.maxBytes)
            return finish({OnlineAnswer::Kind::failed, {},
                QStringLiteral("more than the %1 bytes allowed").arg(limits_.maxBytes)});
        finish(decodeAnswer(body));
    });
}

OnlineAnswer OnlineLyrics::decodeAnswer(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {OnlineAnswer::Kind::failed, {}, QStringLiteral("the answer is no JSON object")};
    const QJsonObject object = document.object();
    // The order is the preference: plain text is used only when the synced text is missing, null
    // or blank. With syncedLyrics null and plainLyrics "la", the answer is found with "la".
    for (const char* key : {"syncedLyrics", "plainLyrics"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return {OnlineAnswer::Kind::found, value.toString().toUtf8(), {}};
    }
    // An instrumental, or a track the server knows without lyrics.
    return {OnlineAnswer::Kind::none, {}, {}};
}

} // namespace platform::lyrics
