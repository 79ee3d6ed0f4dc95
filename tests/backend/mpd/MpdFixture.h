// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "MpdServer.h"

#include "platform/mpd/MpdClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct mpd_connection;

namespace players_test {

// One generated track: a sine of `seconds` in FLAC (sox), with its tags and, when given, an embedded
// picture (TagLib).
struct TrackFile {
    QString path; // inside the music folder
    QString title;
    QString artist;
    QString album;
    int seconds = 60;
    QByteArray embeddedCover;
};
bool writeTrack(const QString& musicFolder, const TrackFile& track);
// A small PNG of one colour: a real image, so whatever decodes it later has something to decode.
QByteArray pngOf(unsigned rgb, int side = 8);

// The test's own hands on the server, over its own connection: what a person does on another client.
class MpdRemote {
public:
    explicit MpdRemote(int port, const QString& password = {});
    ~MpdRemote();
    MpdRemote(const MpdRemote&) = delete;
    MpdRemote& operator=(const MpdRemote&) = delete;

    bool connected() const;
    // Reads the music folder again and waits until the database has it.
    bool updateDatabase();
    bool queue(const std::vector<QString>& uris); // replaces the queue
    bool play(int position = 0);
    bool pause(bool paused);
    bool seekTo(double seconds);
    bool next();
    bool stop();
    // The server's own elapsed time now, in milliseconds; absent when it cannot tell.
    std::optional<std::int64_t> elapsedMs();

private:
    mpd_connection* connection_ = nullptr;
};

// Follows a client's snapshots from the test's thread: each change wakes the waiting test.
class ClientWatch {
public:
    explicit ClientWatch(platform::mpd::ClientOptions options);
    ~ClientWatch();

    platform::mpd::Client& client() { return *client_; }
    platform::mpd::Snapshot snapshot() const { return client_->snapshot(); }
    // Waits until `condition` holds for the snapshot, at most `timeout`; the last snapshot either way.
    bool waitFor(const std::function<bool(const platform::mpd::Snapshot&)>& condition,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every log line the client gave so far.
    std::vector<std::string> lines();
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The snapshots seen at each change so far (one read after each, so a quick run of changes may show
    // as fewer), for checks that must hold of every one and not only of the last.
    std::vector<platform::mpd::Snapshot> history() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    std::vector<std::string> lines_;
    std::vector<platform::mpd::Snapshot> history_;
    std::unique_ptr<platform::mpd::Client> client_;
    // Set once the client is built: its first change may come before the constructor has returned.
    std::atomic<platform::mpd::Client*> watched_ {nullptr};
};

platform::mpd::ClientOptions optionsFor(int port, std::string password = {});

} // namespace players_test
