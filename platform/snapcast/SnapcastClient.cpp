// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/snapcast/SnapcastClient.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::snapcast {

namespace {

// The longest track or position believed (100 hours); beyond it, or negative, a number counts as unknown.
constexpr double kLongestSeconds = 100.0 * 3600.0;

// Converts a JSON number of seconds to whole milliseconds, so 12.3456 gives 12346. A missing key,
// a string or null is not a double and gives nullopt, which callers can tell from a real zero.
std::optional<std::int64_t> millisecondsOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // Checked before the multiplication so that llround only sees numbers it can represent. NaN
    // would pass both comparisons, hence isfinite. The bound itself is still accepted: 360000 s
    // becomes 360000000 ms.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestSeconds)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

// A text or a list of texts (artists are a list), joined as the other sources join them.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    QStringList parts;
    // Entries that are empty or not strings are skipped, so ["A", "", "B"] gives "A, B" without a
    // doubled comma. At most 64 entries are kept.
    for (const QJsonValue& one : value.toArray()) {
        if (one.isString() && !one.toString().isEmpty())
            parts.push_back(one.toString());
        if (parts.size() >= 64)
            break;
    }
    return parts.join(QStringLiteral(", "));
}

// Compares without regard to case, so "Kitchen" matches "kitchen". An empty first name matches
// nothing, not even another empty one, which keeps unnamed groups and clients from being followed
// by accident.
bool sameName(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Wires the timers and the socket, then starts the first attempt itself. From there the signals
// drive everything: connecting leads to a status request, received lines go through onReadable to
// handle, and handle updates the stored streams and groups and has choose build the snapshot.
// Every failure ends in fail, which arms retry_, and retry_ calls connectToServer again. The slots
// are connected before the attempt so that none of its signals is missed.
SnapcastClient::SnapcastClient(ClientOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    retryMs_ = options_.retryFirstMs;
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SnapcastClient::connectToServer);
    answerTimeout_.setSingleShot(true);
    connect(&answerTimeout_, &QTimer::timeout, this,
        [this] { fail(QStringLiteral("no answer within %1 ms").arg(options_.timeoutMs), !answered_); });
    connect(&socket_, &QTcpSocket::connected, this, &SnapcastClient::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &SnapcastClient::onReadable);
    connect(&socket_, &QTcpSocket::disconnected, this, &SnapcastClient::onDisconnected);
    // An error that leaves the socket connected is not taken as the end here; if the connection
    // does go, disconnected reports it.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            fail(socket_.errorString(), false);
    });
    connectToServer();
}

// The socket signals its end while it goes; by then the rest of the object is gone.
SnapcastClient::~SnapcastClient()
{
    // Without this, abort() would run onDisconnected, and fail would restart the retry timer and
    // emit signals out of a destructor.
    socket_.disconnect(this);
    socket_.abort();
}

QString SnapcastClient::shown() const
{
    // A colon in the host means an IPv6 address, bracketed so the port stays readable: "::1" with
    // port 1705 is shown as "[::1]:1705".
    const bool v6 = options_.host.contains(QLatin1Char(':'));
    return (v6 ? QLatin1Char('[') + options_.host + QLatin1Char(']') : options_.host) + QLatin1Char(':')
        + QString::number(options_.port);
}

// Nanoseconds from the clock given in the options, or else from the steady clock, which does not
// jump when the system time is set. Times from here compare only with times of the same clock.
std::int64_t SnapcastClient::now() const
{
    if (options_.clock)
        return options_.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts an attempt with nothing left over from the last one: a half-received line or an old
// pending request would otherwise be mixed with the new connection's answers.
void SnapcastClient::connectToServer()
{
    buffer_.clear();
    pending_.clear();
    statusQueued_ = false;
    answered_ = false;
    socket_.abort();
    socket_.connectToHost(options_.host, static_cast<quint16>(options_.port));
    // Covers both connecting and the first status, because request leaves a running timer alone.
    // With a limit of 5000 ms, a connection that takes 2000 ms leaves 3000 ms for the answer.
    answerTimeout_.start(options_.timeoutMs);
}

void SnapcastClient::onConnected()
{
    request(QStringLiteral("Server.GetStatus"), {});
}

// Writes one JSON-RPC line and records its id with the method, since the answer brings back only
// the id. handle uses that record to know what was answered.
void SnapcastClient::request(const QString& method, const QJsonObject& params)
{
    if (method == QLatin1String("Server.GetStatus")) {
        // One status in flight is enough: it answers every change before it.
        if (std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.second == method; }))
            return;
    }
    QJsonObject message {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), nextId_},
        {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    // The message above already carries this id; the increment comes afterwards, so both hold the
    // same number and the next request gets a new one.
    pending_.emplace_back(nextId_++, method);
    socket_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\r\n");
    // A running timer is not restarted, so further requests cannot keep putting off the timeout of
    // one that is never answered.
    if (!answerTimeout_.isActive())
        answerTimeout_.start(options_.timeoutMs);
}

// TCP delivers bytes without regard to lines, so one call may bring half a message or several.
// Complete lines are handled in order, and an unfinished rest waits in buffer_ for the next call.
void SnapcastClient::onReadable()
{
    buffer_ += socket_.readAll();
    qsizetype start = 0;
    while (true) {
        const qsizetype end = buffer_.indexOf('\n', start);
        if (end < 0)
            break;
        // trimmed() also takes off the carriage return of a "\r\n" ending.
        const QByteArray line = buffer_.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            fail(QStringLiteral("a line that is no JSON-RPC message"), !answered_);
            return;
        }
        handle(document.object());
        // handle may have called fail, which aborts the socket and empties buffer_; `start` would
        // then point into text that is gone.
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return;
    }
    buffer_.remove(0, start);
    // Measures the rest that has no line end yet, so a server that never sends one cannot make the
    // buffer grow without bound. A rest of exactly the limit still passes.
    if (buffer_.size() > options_.maxLineBytes)
        fail(QStringLiteral("a line longer than %1 bytes").arg(options_.maxLineBytes), !answered_);
}

// A message with a numeric id is an answer and is matched to pending_; anything else is treated as
// a notification.
void SnapcastClient::handle(const QJsonObject& message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (id.isDouble()) {
        const int answered = id.toInt();
        const auto found
            = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == answered; });
        if (found == pending_.end())
            return; // an answer to nothing asked: ignored
        // Copied out first, because erasing the entry invalidates `found`.
        const QString method = found->second;
        pending_.erase(found);
        // Each answer gives the requests still waiting a full timeout again; with none waiting,
        // silence from the server is normal and the timer must not run.
        if (pending_.empty())
            answerTimeout_.stop();
        else
            answerTimeout_.start(options_.timeoutMs);
        if (message.contains(QStringLiteral("error"))) {
            const QString reason
                = message.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
            // Without a status there is nothing to show, so its refusal ends the connection.
            // Refusal of another request is only logged.
            if (method == QLatin1String("Server.GetStatus")) {
                fail(QStringLiteral("the status was refused (%1)").arg(reason.left(200)), !answered_);
                return;
            }
            platform::logs::snapcast.warning(escapedLogLine(
                ("snapcast " + shown() + ": " + method + " was refused (" + reason.left(200) + ")").toStdString()));
            return;
        }
        if (method == QLatin1String("Server.GetStatus")) {
            const QJsonObject server
                = message.value(QStringLiteral("result")).toObject().value(QStringLiteral("server")).toObject();
            // Checked before any state changes. Empty lists are a valid status; missing ones are
            // not.
            if (!server.value(QStringLiteral("groups")).isArray()
                || !server.value(QStringLiteral("streams")).isArray()) {
                fail(QStringLiteral("a status without groups or streams"), !answered_);
                return;
            }
            // Must run before the two flags below are set. It speaks only when a failure came
            // before, so a first connection that succeeds is not logged.
            if (!answered_ && down_)
                platform::logs::snapcast.notice(
                    escapedLogLine(("snapcast " + shown() + ": reached again").toStdString()));
            answered_ = true;
            down_ = false;
            // The delay is reset by a usable status and not by the mere connection, so a server
            // that accepts and then sends garbage is still retried ever more slowly.
            retryMs_ = options_.retryFirstMs;
            readStatus(server);
        }
        return;
    }
    if (!answered_)
        return; // notifications before the first status have nothing to apply to; the status has them
    const QString method = message.value(QStringLiteral("method")).toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    // The two stream notifications handled first carry their own data and are applied in place,
    // without a round trip to the server.
    if (method == QLatin1String("Stream.OnProperties")) {
        readProperties(
            params.value(QStringLiteral("id")).toString(), params.value(QStringLiteral("properties")).toObject());
        choose();
    } else if (method == QLatin1String("Stream.OnUpdate")) {
        const QJsonObject stream = params.value(QStringLiteral("stream")).toObject();
        const QString streamId = params.value(QStringLiteral("id")).toString();
        auto found = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& s) { return s.id == streamId; });
        // A stream not yet in the list cannot be updated in place, so the whole status is fetched.
        if (found == streams_.end()) {
            request(QStringLiteral("Server.GetStatus"), {});
            return;
        }
        found->status = stream.value(QStringLiteral("status")).toString();
        if (stream.value(QStringLiteral("properties")).isObject())
            readProperties(streamId, stream.value(QStringLiteral("properties")).toObject());
        choose();
    } else if (method.startsWith(QLatin1String("Group.")) || method.startsWith(QLatin1String("Client."))
        || method.startsWith(QLatin1String("Server.")) || method.startsWith(QLatin1String("Stream."))) {
        // Which groups there are, what they play and who is in them: the whole status again.
        if (!method.endsWith(QLatin1String("OnVolumeChanged")) && !method.endsWith(QLatin1String("OnLatencyChanged")))
            request(QStringLiteral("Server.GetStatus"), {});
    }
}

// Replaces both lists whole, so groups and streams the server no longer names disappear. Entries
// without an id are dropped, since ids are what links a group to its stream, and each list stops
// at 256.
void SnapcastClient::readStatus(const QJsonObject& server)
{
    std::vector<Stream> streams;
    for (const QJsonValue& value : server.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        Stream read {stream.value(QStringLiteral("id")).toString(), stream.value(QStringLiteral("status")).toString(),
            stream.value(QStringLiteral("properties")).toObject(), now()};
        if (!read.id.isEmpty() && streams.size() < 256)
            streams.push_back(std::move(read));
    }
    streams_ = std::move(streams);
    std::vector<Group> groups;
    for (const QJsonValue& value : server.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject group = value.toObject();
        Group read {group.value(QStringLiteral("id")).toString(), group.value(QStringLiteral("name")).toString(),
            group.value(QStringLiteral("stream_id")).toString(), {}, false};
        for (const QJsonValue& clientValue : group.value(QStringLiteral("clients")).toArray()) {
            const QJsonObject client = clientValue.toObject();
            // The name configured for the client wins; the host name stands in when it is empty.
            QString name = client.value(QStringLiteral("config")).toObject().value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                name = client.value(QStringLiteral("host")).toObject().value(QStringLiteral("name")).toString();
            const QString clientId = client.value(QStringLiteral("id")).toString();
            // Ids come second, after a tab, so that a client can be followed by either.
            if (read.clients.size() < 256)
                read.clients.push_back(name + QLatin1Char('\t') + clientId);
        }
        if (!read.id.isEmpty() && groups.size() < 256)
            groups.push_back(std::move(read));
    }
    groups_ = std::move(groups);
    choose();
}

// Merges key by key into the stored properties: {"playbackStatus": "paused"} alone changes the
// status and leaves title and position as they were. An unknown stream id is ignored.
void SnapcastClient::readProperties(const QString& streamId, const QJsonObject& properties)
{
    auto found = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& s) { return s.id == streamId; });
    if (found == streams_.end())
        return;
    // A notification may carry only what changed; metadata, when it comes, is whole.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        found->properties.insert(it.key(), it.value());
    found->receivedAtNs = now();
}

// Derives the whole snapshot anew from streams_ and groups_, so callers update those first and
// then call this. changed is emitted on every call, even when the result is the same as before.
void SnapcastClient::choose()
{
    for (Group& group : groups_) {
        const auto stream
            = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& s) { return s.id == group.streamId; });
        // Audio flowing, or the stream's player saying it plays (the server calls a stream idle for its
        // first half second, and during silence).
        group.playing = stream != streams_.end()
            && (stream->status == QLatin1String("playing")
                || stream->properties.value(QStringLiteral("playbackStatus")).toString() == QLatin1String("playing"));
    }
    // Points into groups_, which must not change size until the snapshot is filled.
    const Group* chosen = nullptr;
    if (!options_.follow.isEmpty()) {
        for (const Group& group : groups_) {
            // A client is stored as name, tab, id: "Hall\tab12" is matched by either "Hall" or
            // "ab12". The first matching group in the server's order wins.
            const bool byClient = std::any_of(group.clients.begin(), group.clients.end(), [&](const QString& client) {
                return sameName(client.section(QLatin1Char('\t'), 0, 0), options_.follow)
                    || sameName(client.section(QLatin1Char('\t'), 1), options_.follow);
            });
            if (sameName(group.name, options_.follow) || sameName(group.id, options_.follow) || byClient) {
                chosen = &group;
                break;
            }
        }
        // Said once while it lasts: the room may simply not be switched on yet.
        if (!chosen && !toldNoMatch_)
            platform::logs::snapcast.warning(escapedLogLine(("snapcast " + shown() + ": no group or client called "
                + options_.follow + "; following none until there is one")
                                                                .toStdString()));
        // Cleared by a match, so a group that vanishes later is reported once more.
        toldNoMatch_ = !chosen;
    } else {
        for (const Group& group : groups_)
            if (group.playing) {
                chosen = &group;
                break;
            }
        // With nothing playing, the first group is shown rather than none.
        if (!chosen && !groups_.empty())
            chosen = &groups_.front();
    }

    Snapshot snapshot;
    snapshot.connected = true;
    // A copy, because the loop below rewrites the client texts for display while groups_ must keep
    // the tab form that the matching above relies on.
    snapshot.groups = groups_;
    // Listed by name, and by id where that tells more (clients of one machine share its host name).
    for (Group& group : snapshot.groups)
        for (QString& client : group.clients) {
            const QString name = client.section(QLatin1Char('\t'), 0, 0);
            const QString id = client.section(QLatin1Char('\t'), 1);
            // "Hall\tab12" becomes "Hall (ab12)"; "pc\tpc" and "pc\t" both become "pc".
            client = id.isEmpty() || id == name ? name : name + QStringLiteral(" (") + id + QLatin1Char(')');
        }
    if (chosen) {
        snapshot.group = *chosen;
        // *chosen still has the tab form, so the display texts come from the same position in the
        // copy: the pointer difference is the index, 2 for the third group.
        snapshot.group->clients = snapshot.groups[static_cast<std::size_t>(chosen - groups_.data())].clients;
        const auto stream
            = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& s) { return s.id == chosen->streamId; });
        if (stream != streams_.end()) {
            const QJsonObject& properties = stream->properties;
            const QString status = properties.value(QStringLiteral("playbackStatus")).toString();
            // The player's own word goes before the stream's status: paused stays paused even
            // while the stream counts as "playing". The group's playing flag is looser, as either
            // of the two sets it.
            if (status == QLatin1String("playing"))
                snapshot.state = Snapshot::State::playing;
            else if (status == QLatin1String("paused"))
                snapshot.state = Snapshot::State::paused;
            else if (status.isEmpty() && stream->status == QLatin1String("playing"))
                snapshot.state = Snapshot::State::playing; // a stream without a player to ask plays what it gets
            const QJsonObject metadata = properties.value(QStringLiteral("metadata")).toObject();
            snapshot.title = textOf(metadata.value(QStringLiteral("title")));
            snapshot.artist = textOf(metadata.value(QStringLiteral("artist")));
            snapshot.album = textOf(metadata.value(QStringLiteral("album")));
            snapshot.artUrl = textOf(metadata.value(QStringLiteral("artUrl")));
            snapshot.durationMs = millisecondsOf(metadata.value(QStringLiteral("duration")));
            // A missing or unbelievable position counts as the start, whereas an unknown duration
            // stays unknown.
            snapshot.positionMs = millisecondsOf(properties.value(QStringLiteral("position"))).value_or(0);
            snapshot.readAtNs = stream->receivedAtNs;
            snapshot.canControl = properties.value(QStringLiteral("canControl")).toBool();
            // A stream without a title of its own is still shown by its name.
            if (snapshot.title.isEmpty() && snapshot.artist.isEmpty() && snapshot.state != Snapshot::State::stopped)
                snapshot.title = stream->id;
        }
    }
    // Stored before the signal, so that a slot reading the state or sending a command already
    // works with the new snapshot.
    current_ = std::move(snapshot);
    emit changed();
}

// Acts on the group in the current snapshot and addresses its stream, not the group. Before the
// first status, and after a failure, commands are dropped silently rather than queued.
void SnapcastClient::send(Command command)
{
    if (!current_.group || !answered_)
        return;
    if (!current_.canControl) {
        if (!toldNoControl_)
            platform::logs::snapcast.notice(escapedLogLine(("snapcast " + shown() + ": the stream "
                + current_.group->streamId + " cannot be controlled (it has no player behind it)")
                                                               .toStdString()));
        toldNoControl_ = true;
        return;
    }
    // Indexed by the value of Command, so the order must match the enumerators; a new command
    // needs its name here too, or the lookup reads past the end.
    static const char* const kNames[] = {"play", "pause", "playPause", "next", "previous"};
    request(QStringLiteral("Stream.Control"),
        {{QStringLiteral("id"), current_.group->streamId},
            {QStringLiteral("command"), QLatin1String(kNames[static_cast<int>(command)])}});
}

// Also reached when fail aborts the socket itself; retry_ is running by then, and the nested call
// returns at once.
void SnapcastClient::onDisconnected()
{
    fail(QStringLiteral("the connection ended"), false);
}

// The one way out for every failure: it drops the connection, arms the next attempt and tells
// listeners. `garbage` only chooses the wording for a server that had not yet answered.
void SnapcastClient::fail(const QString& problem, bool garbage)
{
    if (retry_.isActive())
        return; // already failed: the socket's own signals follow the first cause
    // Kept before answered_ is cleared, as both the log line and the withdrawal of the snapshot
    // depend on it.
    const bool wasUp = answered_;
    // The timer first: aborting the socket signals again, and those calls must see the failure as taken.
    retry_.start(retryMs_);
    answerTimeout_.stop();
    answered_ = false;
    socket_.abort();
    buffer_.clear();
    pending_.clear();
    QString line;
    // A lost connection is logged each time; a failed attempt only when no failure came before it,
    // so a server that stays away does not fill the log.
    if (wasUp)
        line = QStringLiteral("lost (%1)").arg(problem);
    else if (!down_)
        line = garbage ? QStringLiteral("answers garbage (%1)").arg(problem)
                       : QStringLiteral("cannot be reached (%1)").arg(problem);
    if (!line.isEmpty())
        platform::logs::snapcast.warning(escapedLogLine(
            ("snapcast " + shown() + ": " + line + "; trying again in " + QString::number(retryMs_) + " ms and later")
                .toStdString()));
    down_ = true;
    // Listeners get an empty snapshot only if a status had been shown on this connection;
    // otherwise there is nothing to take back.
    if (wasUp) {
        groups_.clear();
        streams_.clear();
        current_ = {};
        emit changed();
    }
    // Doubled after the timer was started and the line logged, so both used the present delay.
    // From 1000 ms with a most of 30000 the delays run 1000, 2000, 4000, 8000, 16000, 30000 and
    // stay there.
    retryMs_ = std::min(retryMs_ * 2, options_.retryMostMs);
    // Emitted for each failed attempt, including those that are not logged.
    emit failed(problem);
}

} // namespace platform::snapcast
