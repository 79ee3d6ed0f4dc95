// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"
#include "platform/mpris/ArtworkWorker.h"
#include "platform/player/PlayerModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace platform::mpris {

// A track's artwork once fetched: the encoded bytes (what the iTunes-style `rawData` hands out) and the
// image decoded once from them (Spotify's `artwork`).
using LoadedArtwork = platform::player::Artwork;

struct ArtworkLimits {
    std::int64_t maxBytes = 16 * 1024 * 1024;
    int timeoutMs = 5000; // the whole transfer, not only a silence
    int maxRedirects = 3;
    int cacheEntries = 16;
    std::int64_t cacheBytes = 64 * 1024 * 1024; // encoded and decoded bytes together, the newest entry always kept
};

// Fetches artwork from mpris:artUrl: file:// (regular files only), data: and http(s)://. Nothing waits on
// the GUI thread: files are read, data: URLs unpacked and every picture decoded on a worker, and results
// come back through the callback from the event loop, never from inside load().
class ArtworkLoader final : public QObject {
    Q_OBJECT
public:
    // Null when there is no artwork to show: refused, failed, too large, or no image.
    using Callback = std::function<void(std::shared_ptr<const LoadedArtwork>)>;

    explicit ArtworkLoader(ArtworkLimits limits, QObject* parent = nullptr);
    ~ArtworkLoader() override;

    // The address actually fetched for an artUrl: Spotify's open.spotify.com/image/<id> only works on
    // i.scdn.co/image/<id>.
    static QUrl fetchedUrl(const QString& artUrl);

    // A cached result for the artUrl, if there is a current one.
    std::optional<std::shared_ptr<const LoadedArtwork>> cached(const QString& artUrl);
    // Starts (or joins) a fetch; `callback` runs later unless `context` is gone by then.
    void load(const QString& artUrl, QObject* context, Callback callback);

    // Fetches in flight, for callers that wait until everything has settled.
    int pendingCount() const { return static_cast<int>(pending_.size()); }

private:
    static QString cacheKey(const QString& artUrl);
    struct Waiter {
        QPointer<QObject> context;
        Callback callback;
    };
    struct CacheEntry {
        QString key;
        std::shared_ptr<const LoadedArtwork> artwork;
        // For local files: what the file was when read, so a player that rewrites one path for every track
        // (several do) never gets the previous track's picture.
        QString fileSignature;
        std::int64_t cost = 0;
    };

    void finish(const QString& key, std::shared_ptr<const LoadedArtwork> artwork, QString fileSignature = {});
    void fetchFile(const QString& key, const QUrl& url);
    void fetchData(const QString& key, const QString& artUrl);
    void fetchHttp(const QString& key, const QUrl& url);
    // Reads (with `read`) and decodes on the worker, then finishes `key`; refusals are logged under `logKey`.
    void decodeOffThread(const QString& key, const QString& logKey, std::function<ArtworkWorker::Bytes()> read);

    ArtworkLimits limits_;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, std::vector<Waiter>> pending_;
    std::list<CacheEntry> cache_; // most recent first
    ArtworkWorker worker_; // last: its jobs are done before the rest goes
};

} // namespace platform::mpris
