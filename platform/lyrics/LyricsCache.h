// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace platform::lyrics {

// What a lyrics server answered for one track: the lyrics text, or that it has none (kept too, so that a
// track is asked once).
struct CachedAnswer {
    bool found = false;
    QByteArray text; // as the server sent it (LRC or plain), found only
    bool operator==(const CachedAnswer&) const = default;
};

// Answers of the lyrics server on disk, one small file per track, bounded in entries and bytes (the
// entries used least recently go first). Safe to use from several threads; it blocks on the disk, so use it
// off the GUI thread. The folder is opened once, without following a link, and must be this user's own;
// every entry is then reached relative to it and never through a link, so that whoever can write the folder
// cannot make the program read or write anything outside it.
class LyricsCache {
public:
    struct Limits {
        std::int64_t maxBytes = 8 * 1024 * 1024;
        int maxEntries = 4000;
        std::int64_t maxEntryBytes = 600 * 1024;
    };

    explicit LyricsCache(QString directory, Limits limits);
    LyricsCache(const LyricsCache&) = delete;
    LyricsCache& operator=(const LyricsCache&) = delete;
    ~LyricsCache();

    // $XDG_CACHE_HOME/ravezavo/lyrics, or ~/.cache/ravezavo/lyrics where XDG_CACHE_HOME is unset or relative.
    static QString defaultDirectory();
    // The entry's name for one question to one server.
    static QString keyFor(const QString& server, const QString& title, const QString& artist, const QString& album,
        std::int64_t durationSeconds);

    std::optional<CachedAnswer> find(const QString& key);
    // False when the entry could not be written (logged); the cache then simply asks again next time.
    bool store(const QString& key, const CachedAnswer& answer);

    const QString& directory() const { return directory_; }

private:
    // The folder's descriptor, opened (and made, when `create`) on first use; -1 where it cannot be used.
    int folder(bool create);
    void removeDamaged(const QByteArray& name);
    void trim();

    const QString directory_;
    const Limits limits_;
    std::mutex mutex_;
    int folderFd_ = -1;
    bool refused_ = false; // the folder is not ours: said once, then the cache stays unused
};

} // namespace platform::lyrics
