// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::mpd {

// Where one MPD server listens, and the password it wants (empty: none). The password is never logged.
struct ServerAddress {
    std::string host;
    int port = 6600;
    std::string password;
    bool operator==(const ServerAddress&) const = default;
    // host:port as the log lines name the server (an IPv6 address in brackets); never the password.
    std::string shown() const;
};

// One song as the server describes it. Texts are as the server sent them (its lines are bounded by the
// client library); the model that shows them caps them like every other source's.
struct Song {
    unsigned id = 0;
    std::string uri;
    std::string title;
    std::string artist;
    std::string album;
    std::string name; // a stream's station name (the Name tag)
    std::optional<std::int64_t> durationMs;
    // A stream (http://, https://, ...): its Name is what plays, its Title the title playing now.
    bool stream = false;
    bool operator==(const Song&) const = default;
};

// What the server plays, as the client last read it after an idle event.
struct Snapshot {
    enum class State { stopped, paused, playing };
    bool connected = false;
    State state = State::stopped;
    std::optional<Song> song;
    std::optional<Song> next;
    std::int64_t elapsedMs = 0;
    std::int64_t readAtNs = 0; // the monotonic time the elapsed time was true
    // The cover of `song` (readpicture, else albumart), the encoded bytes; null when it has none or it was
    // too large.
    std::shared_ptr<const platform::Bytes> artwork;
};

struct ClientOptions {
    ServerAddress server;
    int timeoutMs = 3000; // every exchange with the server
    int retryFirstMs = 500; // a server down or lost is tried again after this, doubling up to retryMostMs
    int retryMostMs = 30000;
    std::int64_t artworkMaxBytes = 16 * 1024 * 1024; // a cover announced or grown beyond this is not read
    std::function<std::int64_t()> clock; // monotonic nanoseconds; empty: the steady clock
};

// A client of one MPD server on a thread of its own, since the library's calls block: it connects, reads
// the status, the current and next song and the cover, then waits in `idle` for the server's next change
// (nothing is polled). A server down at start, gone or answering garbage is retried with a back-off; each
// outage is one line in lines(). `changed` is called on the client's thread whenever snapshot() or lines()
// has something new; the caller hands it to its own thread.
class Client {
public:
    enum class Command { play, pause, togglePause, next, previous };

    Client(ClientOptions options, std::function<void()> changed);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Snapshot snapshot() const;
    // Log lines since the last call (already escaped, without the password).
    std::vector<std::string> takeLines();
    // Queued for the client's thread; a server that is not connected drops it (said in the log).
    void send(Command command);

private:
    struct Connection;
    void run();
    // Follows the server until the connection fails; whether it answered like an MPD server at all.
    bool serve(Connection& connection, const std::string& recovered);
    bool readState(Connection& connection);
    std::shared_ptr<const platform::Bytes> readCover(Connection& connection, const std::string& uri);
    bool runCommands(Connection& connection);
    // Waits until the wake-up is signalled or `timeoutMs` has passed (-1: no limit); false when stopping.
    bool pause(int timeoutMs);
    void publish(Snapshot snapshot);
    void say(std::string line);
    std::int64_t now() const;

    ClientOptions options_;
    std::function<void()> changed_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_ {false};

    mutable std::mutex mutex_;
    Snapshot snapshot_;
    std::vector<std::string> lines_;
    std::deque<Command> commands_;

    std::string coverUri_; // the song the current cover belongs to
    std::shared_ptr<const platform::Bytes> cover_;
    std::thread thread_;
};

} // namespace platform::mpd
