// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::snapcast {

// One group of a Snapcast server as its control API describes it, with what its stream plays.
struct Group {
    QString id;
    QString name;
    QString streamId;
    std::vector<QString> clients; // each client's name (its configured name, else its host's), for listings
    bool playing = false; // its stream is playing
};

// What the followed group's stream plays, as the client last heard it.
struct Snapshot {
    enum class State { stopped, paused, playing };
    bool connected = false;
    std::optional<Group> group; // the followed group; absent when the server has none to follow
    std::vector<Group> groups; // every group, for listings
    State state = State::stopped;
    QString title;
    QString artist; // a list of artists joined with ", "
    QString album;
    QString artUrl;
    std::optional<std::int64_t> durationMs;
    std::int64_t positionMs = 0;
    std::int64_t readAtNs = 0; // the monotonic time the position was true
    bool canControl = false;
};

struct ClientOptions {
    QString host;
    int port = 1705;
    // The group or client (name or id, case-insensitive) whose stream is followed; empty: the first group
    // whose stream plays, else the first group.
    QString follow;
    int timeoutMs = 3000; // an answer to a request, and the connection itself
    int retryFirstMs = 500; // doubling up to retryMostMs
    int retryMostMs = 30000;
    // The longest line the server may send (a status of many clients is a few hundred KiB at most).
    qsizetype maxLineBytes = 4 * 1024 * 1024;
    std::function<std::int64_t()> clock; // monotonic nanoseconds; empty: the steady clock
};

// A client of a Snapcast server's JSON-RPC control API (newline-delimited JSON over TCP) on the GUI thread:
// it reads the server's status, follows one group's stream through the server's notifications, and asks
// for the whole status again when groups, clients or streams change. A server that is down, goes away or
// answers garbage is one log line, retried with a back-off.
class SnapcastClient final : public QObject {
    Q_OBJECT
public:
    enum class Command { play, pause, togglePause, next, previous };

    explicit SnapcastClient(ClientOptions options, QObject* parent = nullptr);
    ~SnapcastClient() override;

    const Snapshot& current() const { return current_; }
    // host:port as the log lines name the server.
    QString shown() const;
    // Sent to the followed group's stream; a stream that cannot be controlled says so once.
    void send(Command command);
    // Requests in flight or a reconnection pending (test aid).
    bool settled() const { return pending_.empty() && !statusQueued_; }

signals:
    void changed();
    // The connection failed or ended (whether or not that was a line in the log), with why.
    void failed(const QString& problem);

private:
    void connectToServer();
    void onConnected();
    void onReadable();
    void onDisconnected();
    void fail(const QString& problem, bool garbage);
    void request(const QString& method, const QJsonObject& params);
    void handle(const QJsonObject& message);
    void readStatus(const QJsonObject& server);
    void readProperties(const QString& streamId, const QJsonObject& properties);
    void choose();
    std::int64_t now() const;

    struct Stream {
        QString id;
        QString status;
        QJsonObject properties;
        std::int64_t receivedAtNs = 0;
    };

    ClientOptions options_;
    QTcpSocket socket_;
    QByteArray buffer_;
    QTimer retry_;
    QTimer answerTimeout_;
    int retryMs_ = 0;
    bool down_ = false; // an outage already said in the log
    bool answered_ = false; // the current connection gave a valid status
    int nextId_ = 1;
    std::vector<std::pair<int, QString>> pending_; // request id and method, oldest first
    bool statusQueued_ = false;
    std::vector<Group> groups_;
    std::vector<Stream> streams_;
    bool toldNoControl_ = false;
    bool toldNoMatch_ = false;
    Snapshot current_;
};

} // namespace platform::snapcast
