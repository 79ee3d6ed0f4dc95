// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpd/MpdClient.h"

#include "platform/LogLine.h"

#include <mpd/client.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::mpd {

namespace {

// The chunk the server is asked to send covers in: fewer round trips than its default 8 KiB, still small
// enough that one chunk never holds the thread long.
constexpr unsigned kChunkBytes = 256 * 1024;

const char* tagOf(const mpd_song* song, mpd_tag_type type)
{
    const char* value = mpd_song_get_tag(song, type, 0);
    return value ? value : "";
}

// Every artist the song names, joined as the other sources join them.
std::string artistsOf(const mpd_song* song)
{
    std::string joined;
    for (unsigned index = 0; index < 64; ++index) {
        const char* one = mpd_song_get_tag(song, MPD_TAG_ARTIST, index);
        if (!one)
            break;
        if (!*one)
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += one;
    }
    return joined;
}

Song songOf(const mpd_song* song)
{
    Song described;
    described.id = mpd_song_get_id(song);
    described.uri = mpd_song_get_uri(song);
    described.title = tagOf(song, MPD_TAG_TITLE);
    described.artist = artistsOf(song);
    described.album = tagOf(song, MPD_TAG_ALBUM);
    described.name = tagOf(song, MPD_TAG_NAME);
    // Zero is what the server says for a song whose length it does not know (a stream).
    if (const unsigned ms = mpd_song_get_duration_ms(song); ms > 0)
        described.durationMs = ms;
    const auto scheme = described.uri.find("://");
    described.stream = scheme != std::string::npos && scheme > 0;
    return described;
}

std::string errorOf(mpd_connection* connection)
{
    const char* message = mpd_connection_get_error_message(connection);
    return message && *message ? message : "no answer";
}

} // namespace

std::string ServerAddress::shown() const
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

struct Client::Connection {
    mpd_connection* handle = nullptr;
    ~Connection()
    {
        if (handle)
            mpd_connection_free(handle);
    }
    bool failed() const { return mpd_connection_get_error(handle) != MPD_ERROR_SUCCESS; }
};

Client::Client(ClientOptions options, std::function<void()> changed)
    : options_(std::move(options))
    , changed_(std::move(changed))
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

Client::~Client()
{
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
}

Snapshot Client::snapshot() const
{
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::vector<std::string> Client::takeLines()
{
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

void Client::send(Command command)
{
    {
        std::lock_guard lock(mutex_);
        // A handful is all a person presses; a flood from elsewhere is not kept.
        if (commands_.size() >= 16)
            return;
        commands_.push_back(command);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

std::int64_t Client::now() const
{
    if (options_.clock)
        return options_.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Client::publish(Snapshot snapshot)
{
    {
        std::lock_guard lock(mutex_);
        snapshot_ = std::move(snapshot);
    }
    changed_();
}

void Client::say(std::string line)
{
    {
        std::lock_guard lock(mutex_);
        if (lines_.size() < 32)
            lines_.push_back(escapedLogLine(line));
    }
    changed_();
}

bool Client::pause(int timeoutMs)
{
    pollfd wake {wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, timeoutMs);
    return !stopping_;
}

void Client::run()
{
    const std::string server = "mpd " + options_.server.shown();
    int retryMs = options_.retryFirstMs;
    bool down = false; // an outage already said in the log
    while (!stopping_) {
        Connection connection;
        connection.handle = mpd_connection_new(
            options_.server.host.c_str(), static_cast<unsigned>(options_.server.port), options_.timeoutMs);
        std::string problem;
        if (!connection.handle)
            problem = "out of memory";
        else if (connection.failed())
            problem = errorOf(connection.handle);
        else if (!options_.server.password.empty()
            && !mpd_run_password(connection.handle, options_.server.password.c_str()))
            problem = "the password was refused (" + errorOf(connection.handle) + ")";
        if (problem.empty()) {
            // Up only once the server has answered like one: a port that greets and then talks nonsense is
            // still the same outage, not a recovery and a new loss each time round.
            const bool answered = serve(connection, down ? "reached again" : "");
            if (stopping_)
                break;
            if (answered) {
                down = false;
                retryMs = options_.retryFirstMs;
                problem = connection.failed() ? errorOf(connection.handle) : "the connection ended";
                publish({});
                say(server + ": lost (" + problem + "); trying again in " + std::to_string(retryMs) + " ms and later");
                down = true;
            } else if (!down) {
                say(server + ": answers garbage (" + errorOf(connection.handle) + "); trying again in "
                    + std::to_string(retryMs) + " ms and later");
                down = true;
            }
        } else if (!down) {
            say(server + ": cannot be reached (" + problem + "); trying again in " + std::to_string(retryMs)
                + " ms and later");
            down = true;
        }
        coverUri_.clear();
        cover_.reset();
        // Commands given while the server is away would act at a surprising moment later: dropped.
        {
            std::lock_guard lock(mutex_);
            commands_.clear();
        }
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto got = ::read(wakeFd_, &drained, sizeof drained);
        if (!pause(retryMs))
            break;
        retryMs = std::min(retryMs * 2, options_.retryMostMs);
    }
}

bool Client::serve(Connection& connection, const std::string& recovered)
{
    bool answered = false;
    mpd_connection_set_timeout(connection.handle, static_cast<unsigned>(options_.timeoutMs));
    // Larger cover chunks where the server knows the command (0.22.4 and later); older ones send 8 KiB.
    if (mpd_connection_cmp_server_version(connection.handle, 0, 22, 4) >= 0
        && !mpd_run_binarylimit(connection.handle, kChunkBytes)) {
        if (!mpd_connection_clear_error(connection.handle))
            return false;
    }
    const auto mask = static_cast<mpd_idle>(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_DATABASE);
    while (!stopping_) {
        if (!readState(connection))
            return answered;
        if (!answered && !recovered.empty())
            say("mpd " + options_.server.shown() + ": " + recovered);
        answered = true;
        if (!runCommands(connection) || !mpd_send_idle_mask(connection.handle, mask))
            return answered;
        pollfd fds[2] = {{mpd_connection_get_fd(connection.handle), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                return answered;
        }
        if (stopping_)
            return answered;
        if (fds[1].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const auto got = ::read(wakeFd_, &drained, sizeof drained);
            // Leaving idle early: the server answers the idle with whatever happened so far.
            if (!mpd_send_noidle(connection.handle))
                return answered;
        }
        mpd_recv_idle(connection.handle, false);
        if (connection.failed() || !mpd_response_finish(connection.handle))
            return answered;
    }
    return answered;
}

bool Client::readState(Connection& connection)
{
    // Status and song in one command list: the server answers both at once, so a skip on another client
    // cannot fall between them and pair the new song with the old one's "up next".
    if (!mpd_command_list_begin(connection.handle, true) || !mpd_send_status(connection.handle)
        || !mpd_send_current_song(connection.handle) || !mpd_command_list_end(connection.handle))
        return false;
    mpd_status* status = mpd_recv_status(connection.handle);
    if (!status)
        return false;
    const std::int64_t readAt = now();
    Snapshot snapshot;
    snapshot.connected = true;
    snapshot.readAtNs = readAt;
    switch (mpd_status_get_state(status)) {
    case MPD_STATE_PLAY:
        snapshot.state = Snapshot::State::playing;
        break;
    case MPD_STATE_PAUSE:
        snapshot.state = Snapshot::State::paused;
        break;
    default:
        snapshot.state = Snapshot::State::stopped;
        break;
    }
    snapshot.elapsedMs = mpd_status_get_elapsed_ms(status);
    const int nextId = mpd_status_get_next_song_id(status);
    const unsigned totalSeconds = mpd_status_get_total_time(status);
    mpd_status_free(status);

    if (!mpd_response_next(connection.handle))
        return false;
    if (mpd_song* song = mpd_recv_song(connection.handle)) {
        snapshot.song = songOf(song);
        mpd_song_free(song);
        if (!snapshot.song->durationMs && totalSeconds > 0)
            snapshot.song->durationMs = std::int64_t {totalSeconds} * 1000;
    }
    if (connection.failed() || !mpd_response_finish(connection.handle))
        return false;
    if (nextId >= 0) {
        if (mpd_song* next = mpd_run_get_queue_song_id(connection.handle, static_cast<unsigned>(nextId))) {
            snapshot.next = songOf(next);
            mpd_song_free(next);
        } else if (!mpd_connection_clear_error(connection.handle)) {
            return false; // the queue changed under us is an ACK, cleared; anything else ends the connection
        }
    }

    // A stream has no cover on the server; a song keeps the one read for it until the song changes.
    if (snapshot.song && !snapshot.song->stream) {
        if (snapshot.song->uri != coverUri_) {
            cover_ = readCover(connection, snapshot.song->uri);
            if (connection.failed())
                return false;
            coverUri_ = snapshot.song->uri;
        }
        snapshot.artwork = cover_;
    } else {
        coverUri_.clear();
        cover_.reset();
    }
    publish(std::move(snapshot));
    return true;
}

std::shared_ptr<const platform::Bytes> Client::readCover(Connection& connection, const std::string& uri)
{
    // The picture inside the file first (it belongs to this track), else the folder's cover file.
    for (const bool embedded : {true, false}) {
        platform::Bytes bytes;
        std::int64_t total = -1;
        bool complete = false;
        for (int chunk = 0; !complete; ++chunk) {
            const auto offset = static_cast<unsigned>(bytes.size());
            const bool sent = embedded ? mpd_send_readpicture(connection.handle, uri.c_str(), offset)
                                       : mpd_send_albumart(connection.handle, uri.c_str(), offset);
            if (!sent)
                return nullptr;
            std::int64_t size = -1;
            std::int64_t length = -1;
            while (mpd_pair* pair = mpd_recv_pair(connection.handle)) {
                const bool binary = std::strcmp(pair->name, "binary") == 0;
                if (std::strcmp(pair->name, "size") == 0)
                    size = std::strtoll(pair->value, nullptr, 10);
                else if (binary)
                    length = std::strtoll(pair->value, nullptr, 10);
                mpd_return_pair(connection.handle, pair);
                if (binary)
                    break;
            }
            if (connection.failed()) {
                // "No file exists" and the like: no cover of that kind. Anything else ends the connection.
                if (!mpd_connection_clear_error(connection.handle))
                    return nullptr;
                break;
            }
            // No binary part: the song has no such picture.
            const bool badSize = size < 0 || size > options_.artworkMaxBytes || (total >= 0 && size != total);
            if (length < 0 || badSize || length > kChunkBytes || offset + length > size) {
                if (length >= 0) {
                    // The chunk is still on its way; the connection stays usable only once it is read.
                    std::vector<std::uint8_t> discard(
                        static_cast<std::size_t>(std::min<std::int64_t>(length, kChunkBytes)));
                    if (length > kChunkBytes || !mpd_recv_binary(connection.handle, discard.data(), discard.size()))
                        return nullptr;
                }
                if (!mpd_response_finish(connection.handle))
                    return nullptr;
                break;
            }
            total = size;
            bytes.resize(offset + static_cast<std::size_t>(length));
            if (length > 0
                && !mpd_recv_binary(connection.handle, bytes.data() + offset, static_cast<std::size_t>(length)))
                return nullptr;
            if (!mpd_response_finish(connection.handle))
                return nullptr;
            complete = static_cast<std::int64_t>(bytes.size()) == total;
            if (length == 0 && !complete)
                break; // a server that stops sending mid-way: no cover rather than a loop
        }
        if (complete && !bytes.empty())
            return std::make_shared<const platform::Bytes>(std::move(bytes));
    }
    return nullptr;
}

bool Client::runCommands(Connection& connection)
{
    std::deque<Command> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (const Command command : commands) {
        bool done = false;
        switch (command) {
        case Command::play:
            done = mpd_run_play(connection.handle);
            break;
        case Command::pause:
            done = mpd_run_pause(connection.handle, true);
            break;
        case Command::togglePause:
            done = mpd_run_toggle_pause(connection.handle);
            break;
        case Command::next:
            done = mpd_run_next(connection.handle);
            break;
        case Command::previous:
            done = mpd_run_previous(connection.handle);
            break;
        }
        if (!done) {
            const std::string problem = errorOf(connection.handle);
            if (!mpd_connection_clear_error(connection.handle))
                return false;
            say("mpd " + options_.server.shown() + ": a command was refused (" + problem + ")");
        }
    }
    return true;
}

} // namespace platform::mpd
