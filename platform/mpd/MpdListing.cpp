/*
 * Asks one MPD server for its state through a short-lived Client and turns the first answer into
 * one line of text. The client's thread signals each change, the calling thread collects snapshot
 * and log lines until either says something, and the client ends with the call.
 */
#include "platform/mpd/MpdListing.h"

#include "platform/LogLine.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::mpd {

namespace {

// A title or a name from a server is cut to this many bytes in the listing (the quoting escapes the rest).
constexpr std::size_t kShownLength = 120;

std::string shown(const std::string& text)
{
    return quotedForLog(text.substr(0, kShownLength));
}

} // namespace

std::string describeServer(const ServerAddress& server, int timeoutMs)
{
    // Declared before the client so they outlive it: its destructor joins the thread that calls
    // the lambda using them.
    std::mutex mutex;
    std::condition_variable changed;
    ClientOptions options;
    options.server = server;
    options.timeoutMs = timeoutMs;
    options.artworkMaxBytes = 0; // a listing shows no cover
    Client client(options, [&] {
        // Taking the lock keeps a notification from falling between the waiter's check and its
        // sleep.
        std::lock_guard lock(mutex);
        changed.notify_all();
    });
    std::vector<std::string> lines;
    Snapshot snapshot;
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            snapshot = client.snapshot();
            // takeLines() empties the client's list, so lines are gathered across wake-ups.
            for (auto& line : client.takeLines())
                lines.push_back(std::move(line));
            return snapshot.connected || !lines.empty();
        });
    }
    std::string line = "mpd " + server.shown();
    if (!snapshot.connected) {
        const std::string prefix = "mpd " + server.shown() + ": ";
        std::string why = lines.empty() ? std::string("no answer") : lines.front();
        if (why.rfind(prefix, 0) == 0)
            why = why.substr(prefix.size());
        // "mpd host:6600: cannot be reached (x); trying again in 500 ms and later" leaves "cannot
        // be reached (x)"; without the marker, find gives npos and the whole text stays.
        return line + "  " + why.substr(0, why.find("; trying again")) + "\n";
    }
    switch (snapshot.state) {
    case Snapshot::State::playing:
        line += "  playing";
        break;
    case Snapshot::State::paused:
        line += "  paused";
        break;
    case Snapshot::State::stopped:
        line += "  stopped";
        break;
    }
    if (snapshot.song) {
        const Song& song = *snapshot.song;
        if (song.stream)
            line += " " + shown(song.name.empty() ? song.uri : song.name) + " (stream) " + shown(song.title);
        else
            line += " " + shown(song.title.empty() ? song.uri : song.title) + " by " + shown(song.artist);
    }
    return line + "  followed\n";
}

} // namespace platform::mpd
