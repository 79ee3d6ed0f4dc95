// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mqtt {

// How to reach the broker and who to be there. The password is held here and handed to the client library,
// never written anywhere else.
struct ConnectionOptions {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::optional<std::string> caFile; // absent: the system's certificate authorities
    std::optional<std::string> username;
    std::optional<std::string> password;
    // Left behind on the broker by a connection that ends without saying goodbye (a crash, a lost network).
    std::string willTopic;
    QByteArray willPayload;
    // Published before a clean disconnect, so the others learn of it at once instead of at the keep-alive.
    std::string goodbyeTopic;
    QByteArray goodbyePayload;
    std::vector<std::string> subscriptions; // exact topics, QoS 1
    // Topics whose every message counts (commands): handed over in order, at most kMostWaitingEvents waiting.
    // On every other topic a message is a state, and only the newest waiting one of each topic is handed over.
    std::vector<std::string> eventTopics;
    // The largest payload taken from a topic; a larger message is dropped with one log line.
    std::function<std::int64_t(std::string_view topic)> payloadLimit;
    int keepAliveSeconds = 15;
    int retryFirstMs = 500; // after a failed attempt or a lost connection; doubling up to retryMostMs
    int retryMostMs = 30000;
};

// One connection to an MQTT broker, kept up on a worker thread of its own (the library's connect and its
// reads block), so the GUI thread never waits for the network. What arrives is handed to the GUI thread by
// queued calls; publishing from the GUI thread only queues. A broker that is down or goes away is tried
// again and again, with a growing pause; one log line says it is unreachable, one that it is back.
class MqttConnection final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMostWaitingEvents = 64;
    using MessageHandler = std::function<void(const std::string& topic, const QByteArray& payload)>;
    using ConnectedHandler = std::function<void()>;

    MqttConnection(
        ConnectionOptions options, MessageHandler onMessage, ConnectedHandler onConnected, QObject* parent = nullptr);
    // Says goodbye (when connected) and ends the connection; waits a moment at most for a worker stuck in a
    // connect, and leaves it to finish on its own after that.
    ~MqttConnection() override;

    // QoS 1. Dropped while there is no connection: whoever publishes state publishes it again on connect.
    void publish(const std::string& topic, const QByteArray& payload, bool retain);
    bool isConnected() const;
    // Connections made so far (a reconnect counts again).
    int connectionsMade() const { return connectionsMade_; }

    // Ends the connection without a goodbye or a disconnect, as a crash would (so the broker sends the will).
    void abandon();

    struct Shared;
    // Called on the GUI thread by the worker's queued calls.
    void deliverConnected();
    // Hands over the message that has waited longest (the newest of its topic), and asks for the next.
    void deliverWaiting();

private:
    std::shared_ptr<Shared> shared_;
    MessageHandler onMessage_;
    ConnectedHandler onConnected_;
    int connectionsMade_ = 0;
};

} // namespace platform::mqtt
