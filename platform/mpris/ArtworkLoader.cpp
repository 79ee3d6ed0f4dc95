// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/MprisLogging.h"

#include "platform/io/Address.h"
#include "platform/io/LimitedReply.h"
#include "platform/io/RegularFile.h"

#include "platform/Log.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform::mpris {

namespace {

// A cover's address may carry a secret: a media server's token in its query (Jellyfin's api_key), a user
// and password before the host. The log names the address without them.
QString shownAddress(QString address)
{
    // The payload is the picture itself, so only the scheme is shown.
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return QStringLiteral("data:");
    // Cut before the host is looked for, so that a "/" or "@" inside the query cannot be taken for
    // the end of the host or of a password. A fragment is cut the same way and also shows as "?…".
    if (const qsizetype cut = address.indexOf(QRegularExpression(QStringLiteral("[?#]"))); cut >= 0)
        address = address.left(cut) + QStringLiteral("?…");
    if (const qsizetype authority = address.indexOf(QLatin1String("://")); authority >= 0) {
        const qsizetype hostStart = authority + 3;
        const qsizetype pathStart = address.indexOf(QLatin1Char('/'), hostStart);
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'), pathStart < 0 ? -1 : pathStart);
        if (at >= hostStart)
            address.remove(hostStart, at + 1 - hostStart);
    }
    return address;
}

// The 200-character cut comes after `shownAddress`: cutting first could drop the "@" that marks
// where a password ends and leave the password in the line.
void logRefused(const QString& key, const QString& why)
{
    platform::logs::players.warning(
        QStringLiteral("artwork %1: %2").arg(shownAddress(key).left(200), why).toStdString());
}

// Qt's own error texts name the address they were asked for; the log shows it as `shownAddress` does.
QString errorWithoutSecrets(const QNetworkReply& reply)
{
    QString error = reply.errorString();
    // After a redirect the reply's address differs from the request's, and a text may hold either
    // one decoded or percent-encoded, so all four forms are replaced. An empty form is skipped
    // because replacing an empty string would insert text between all characters.
    for (const QUrl& url : {reply.request().url(), reply.url()})
        for (const QString& form : {url.toString(), QString::fromLatin1(url.toEncoded())})
            if (!form.isEmpty())
                error.replace(form, shownAddress(form));
    return error;
}

// Replacing the file by a rename shows in the inode, rewriting it in place in the size or the
// modification time. Device 8, inode 131, 5000 bytes give "8:131:5000:" followed by the seconds, a
// dot and the nanoseconds.
QString signatureOf(const struct stat& status)
{
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_size)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec);
}

// The signature of a regular file at `path` now, or empty when there is none.
QString currentSignature(const QString& path)
{
    // stat follows symbolic links, so the signature is that of the target. The empty result for a
    // vanished file differs from any stored signature, which makes `cached` drop the entry.
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return signatureOf(status);
}

} // namespace

ArtworkLoader::ArtworkLoader(ArtworkLimits limits, QObject* parent)
    : QObject(parent)
    , limits_(limits)
{
}

ArtworkLoader::~ArtworkLoader() = default;

QUrl ArtworkLoader::fetchedUrl(const QString& artUrl)
{
    QUrl url = io::addressOf(artUrl);
    if (url.host().compare(QLatin1String("open.spotify.com"), Qt::CaseInsensitive) == 0
        && url.path().startsWith(QLatin1String("/image/"))) {
        url.setHost(QStringLiteral("i.scdn.co"));
        // An http address of such a cover becomes https too, so both spellings, and the i.scdn.co
        // one over https, share one cache key and one fetch.
        url.setScheme(QStringLiteral("https"));
    }
    return url;
}

// Returning at the first match is enough: `finish` removes an older entry of the same key before
// it adds one, so a key is in the list at most once.
std::optional<std::shared_ptr<const LoadedArtwork>> ArtworkLoader::cached(const QString& artUrl)
{
    const QString key = cacheKey(artUrl);
    for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
        if (entry->key != key)
            continue;
        // Only covers read from local files carry a signature; http and data: entries are served
        // without this check. A hit on a local file costs one stat on the calling thread.
        if (!entry->fileSignature.isEmpty() && currentSignature(QUrl(key).toLocalFile()) != entry->fileSignature) {
            cache_.erase(entry);
            return std::nullopt;
        }
        // Moves the node to the front without copying it. `finish` evicts from the back, so this
        // is what keeps covers in use from being dropped.
        cache_.splice(cache_.begin(), cache_, entry);
        return cache_.front().artwork;
    }
    return std::nullopt;
}

QString ArtworkLoader::cacheKey(const QString& artUrl)
{
    if (artUrl.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return artUrl;
    // An address that does not parse keys (and names in its refusal line) as it was sent.
    const QUrl url = fetchedUrl(artUrl);
    return url.isValid() ? url.toString() : artUrl;
}

// Does not look in the cache: a caller that wants a stored cover asks `cached` first. The first
// waiter for a key starts the fetch, and `finish` answers all of them together.
void ArtworkLoader::load(const QString& artUrl, QObject* context, Callback callback)
{
    const QString key = cacheKey(artUrl);
    const QUrl url = fetchedUrl(artUrl);
    auto& waiters = pending_[key];
    waiters.push_back({context, std::move(callback)});
    if (waiters.size() > 1)
        return; // joined a fetch in flight

    const QString scheme = url.scheme().toLower();
    if (key.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        // `fetchData` and `fetchFile` can refuse at once and call `finish` directly; the zero
        // timer keeps that out of this call. With `this` as its context the timer's call is
        // dropped if the loader is gone.
        QTimer::singleShot(0, this, [this, key] { fetchData(key, key); });
    } else if (!url.isValid()) {
        QTimer::singleShot(0, this, [this, key] {
            logRefused(key, QStringLiteral("not a valid address"));
            finish(key, nullptr);
        });
    } else if (scheme == QLatin1String("file")) {
        QTimer::singleShot(0, this, [this, key, url] { fetchFile(key, url); });
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Needs no timer: `fetchHttp` does not call `finish` itself, only the handler of the
        // reply's finished signal and the worker's result do.
        fetchHttp(key, url);
    } else {
        QTimer::singleShot(0, this, [this, key, scheme] {
            logRefused(key, QStringLiteral("scheme \"%1\" refused").arg(scheme));
            finish(key, nullptr);
        });
    }
}

// The common end of each fetch, with null for a failure. A key that did not come through here
// would stay in `pending_`, and later loads of it would join a fetch that no longer runs.
void ArtworkLoader::finish(const QString& key, std::shared_ptr<const LoadedArtwork> artwork, QString fileSignature)
{
    // Failures are not cached: a player may write its cover file a moment after naming it.
    if (artwork) {
        std::erase_if(cache_, [&](const CacheEntry& entry) { return entry.key == key; });
        // The key counts at two bytes a character, as a data: key holds the whole payload; pixels
        // count at four bytes, widened to 64 bits before multiplying. A 1000 by 1000 cover of
        // 200,000 encoded bytes with a 50-character key costs 4,200,100: fifteen fit the default
        // 64 MiB, and a sixteenth pushes out the oldest.
        const std::int64_t cost = static_cast<std::int64_t>(artwork->bytes.size()) + key.size() * 2
            + std::int64_t {artwork->image.pixelsWide()} * artwork->image.pixelsHigh() * 4;
        cache_.push_front({key, artwork, std::move(fileSignature), cost});
        std::int64_t total = 0;
        for (const auto& entry : cache_)
            total += entry.cost;
        // The newest entry stays even when it alone is over the byte limit, and an entry limit of
        // zero or less works as one.
        while (cache_.size() > 1
            && (static_cast<int>(cache_.size()) > std::max(limits_.cacheEntries, 1) || total > limits_.cacheBytes)) {
            total -= cache_.back().cost;
            cache_.pop_back();
        }
    }
    // Taken out before the callbacks run: one that loads the same key again then starts a new
    // fetch instead of growing the list being walked.
    const auto waiters = pending_.take(key);
    for (const auto& waiter : waiters)
        if (waiter.context)
            waiter.callback(artwork);
}

void ArtworkLoader::decodeOffThread(
    const QString& key, const QString& logKey, std::function<ArtworkWorker::Bytes()> read)
{
    // Whoever asked first: a newer cover they ask for replaces this one if it has not started.
    const auto waiters = pending_.constFind(key);
    // Those who joined later do not count. If the first one's context is gone this is null, and
    // the job replaces no waiting job of a requester.
    const void* requester = waiters != pending_.cend() && !waiters->empty() ? waiters->front().context.data() : nullptr;
    worker_.start(
        std::move(read),
        [this, key, logKey](ArtworkWorker::Result result) {
            // Runs on the loader's thread by the worker's queued call, so `finish` may touch the
            // cache and the waiters without a lock.
            if (!result.artwork)
                logRefused(logKey, result.refusal);
            finish(key, std::move(result.artwork), std::move(result.fileSignature));
        },
        requester);
}

void ArtworkLoader::fetchFile(const QString& key, const QUrl& url)
{
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) {
        logRefused(key, QStringLiteral("a file on another host"));
        return finish(key, nullptr);
    }
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    const std::int64_t maxBytes = limits_.maxBytes;
    // The job captures copies of the path and the limit, not `this`, since it runs on a worker
    // thread.
    decodeOffThread(key, key, [path, maxBytes] {
        // Only regular files: a device would never end, a FIFO would block the open, a directory is no image.
        io::RegularFileRead file = io::readRegularFile(path, maxBytes);
        const auto because = [&file] { return QString::fromLocal8Bit(std::strerror(file.error)); };
        ArtworkWorker::Bytes read;
        switch (file.refusal) {
        case io::FileRefusal::none:
            read.bytes = std::move(file.bytes);
            // Taken from the status the read returned, not from a new stat: if the file is
            // rewritten after the read, `cached` sees a difference and the cover is loaded again.
            read.fileSignature = signatureOf(file.status);
            break;
        case io::FileRefusal::unreadable:
            read.refusal = QStringLiteral("cannot be read (%1)").arg(because());
            break;
        case io::FileRefusal::notRegular:
            read.refusal = QStringLiteral("not a regular file");
            break;
        case io::FileRefusal::cannotOpen:
            read.refusal = QStringLiteral("cannot be opened (%1)").arg(because());
            break;
        case io::FileRefusal::tooLarge:
            read.refusal = QStringLiteral("%1 bytes, more than the %2 allowed").arg(file.status.st_size).arg(maxBytes);
            break;
        case io::FileRefusal::readFailed:
            read.refusal = QStringLiteral("read failed (%1)").arg(because());
            break;
        case io::FileRefusal::grew:
            read.refusal = QStringLiteral("more than the %1 bytes allowed").arg(maxBytes);
            break;
        }
        return read;
    });
}

void ArtworkLoader::fetchData(const QString& key, const QString& artUrl)
{
    // data:[<media type>][;base64],<data>
    const qsizetype comma = artUrl.indexOf(QLatin1Char(','));
    // Base64 is 4/3 of the bytes: refuse before decoding anything larger than the cap allows.
    if (comma < 0 || artUrl.size() - comma > limits_.maxBytes / 3 * 4 + 4) {
        logRefused(QStringLiteral("data:"), comma < 0 ? QStringLiteral("no data") : QStringLiteral("too large"));
        return finish(key, nullptr);
    }
    const std::int64_t maxBytes = limits_.maxBytes;
    decodeOffThread(key, QStringLiteral("data:"), [artUrl, comma, maxBytes] {
        ArtworkWorker::Bytes read;
        // Skips the five characters of "data:". In "data:image/png;base64,iVBO" the comma is at 21
        // and the header is "image/png;base64". The media type is not looked at; the decoder
        // judges the bytes.
        const QString header = artUrl.mid(5, comma - 5);
        const QByteArray payload = artUrl.mid(comma + 1).toLatin1();
        if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
            // Without the abort option Qt skips invalid characters and would pass garbled bytes on
            // to the decoder.
            auto result = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
            if (!result) {
                read.refusal = QStringLiteral("malformed base64");
                return read;
            }
            read.bytes = std::move(*result);
        } else {
            read.bytes = QByteArray::fromPercentEncoding(payload);
        }
        // Still needed after the first check: unescaped text in a percent-encoded payload gives
        // one byte a character, so up to 22,369,623 bytes could get this far under the default
        // limit.
        if (read.bytes.size() > maxBytes) {
            read.bytes.clear();
            read.refusal = QStringLiteral("too large");
        }
        return read;
    });
}

void ArtworkLoader::fetchHttp(const QString& key, const QUrl& url)
{
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed within this one reply, so one deadline covers the whole chain. Qt refuses a hop
    // from https down to http and counts them; each hop is checked again in `redirected`: only to http(s).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.maxRedirects);
    // Qt's own timeout only ends a transfer in which no bytes move for that long, and a slow
    // trickle passes it; the same time is therefore also given to `limited` below.
    request.setTransferTimeout(limits_.timeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = network_->get(request);

    const io::LimitedReply limited(reply, limits_.timeoutMs, limits_.maxBytes);

    // Shared so that the handler can update it from hop to hop: each target is compared with the
    // hop before it, not with the first address. From http to https and back to http, the second
    // hop is refused.
    auto scheme = std::make_shared<QString>(url.scheme().toLower());
    connect(reply, &QNetworkReply::redirected, reply, [limited, scheme](const QUrl& target) {
        const QString to = target.scheme().toLower();
        if ((to != QLatin1String("http") && to != QLatin1String("https"))
            || (*scheme == QLatin1String("https") && to == QLatin1String("http")))
            return limited.abort(
                QStringLiteral("redirect to \"%1\" refused").arg(shownAddress(target.toString()).left(200)));
        *scheme = to;
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, limited] {
        reply->deleteLater();
        // Asked before the reply's own error, so that the log gives the reason kept here, such as
        // the refused redirect above.
        if (const QString failure = limited.failure(); !failure.isEmpty()) {
            logRefused(key, failure);
            return finish(key, nullptr);
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::TooManyRedirectsError) {
            logRefused(key, QStringLiteral("more than %1 redirects").arg(limits_.maxRedirects));
            return finish(key, nullptr);
        }
        if (reply->error() == QNetworkReply::InsecureRedirectError) {
            logRefused(key, QStringLiteral("redirect from https to http refused"));
            return finish(key, nullptr);
        }
        // Any status but 200 is refused even when Qt reports no error; a missing status reads as 0
        // and is refused too.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            logRefused(key, errorWithoutSecrets(*reply));
            return finish(key, nullptr);
        }
        const QByteArray bytes = reply->readAll();
        if (bytes.size() > limits_.maxBytes) {
            logRefused(key, QStringLiteral("more than the %1 bytes allowed").arg(limits_.maxBytes));
            return finish(key, nullptr);
        }
        // No signature goes with these bytes, so once cached the cover is served until it is
        // evicted or replaced.
        decodeOffThread(key, key, [bytes] { return ArtworkWorker::Bytes {bytes, {}, {}}; });
    });
}

} // namespace platform::mpris
