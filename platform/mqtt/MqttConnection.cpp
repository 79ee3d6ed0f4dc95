// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/MqttConnection.h"
#include "platform/mqtt/TlsDiagnosis.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include <mosquitto.h>

#include <QMetaObject>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace platform::mqtt {

struct MqttConnection::Shared {
    ConnectionOptions options;
    std::string target; // host:port, for log lines (never who we are there)
    mosquitto* client = nullptr;

    std::mutex mutex; // guards owner and the worker's pauses
    std::condition_variable wake;
    MqttConnection* owner = nullptr; // null once the connection object is being destroyed
    bool finished = false;
    std::condition_variable finishedChanged;

    std::atomic<bool> stop {false};
    std::atomic<bool> abandoned {false};
    std::atomic<bool> connected {false};

    // Messages not handed over yet: the newest of each topic and when it came (guarded by mutex). Every topic
    // carries a state, so a newer message replaces the one waiting, and a flood costs the GUI thread nothing
    // but the newest; one queued call at a time hands them over, oldest topic first.
    std::map<std::string, std::pair<QByteArray, std::uint64_t>> waiting;
    // The messages of the event topics, every one in order, with when they came.
    std::deque<std::tuple<std::string, QByteArray, std::uint64_t>> events;
    bool eventsDropped = false; // said once
    std::uint64_t arrivals = 0;
    bool handing = false;

    // The worker's own.
    bool reportedDown = false;
    int retryDelayMs = 0;

    // Runs `call` on the GUI thread, unless the connection object is gone.
    template <typename Call> void toOwner(Call call)
    {
        std::lock_guard lock(mutex);
        if (auto* receiver = owner)
            QMetaObject::invokeMethod(
                receiver, [receiver, call = std::move(call)]() mutable { call(*receiver); }, Qt::QueuedConnection);
    }
    void logLine(std::string line, platform::LogLevel level = platform::LogLevel::warning)
    {
        toOwner([line = std::move(line), level](
                    MqttConnection&) { platform::log(level, platform::logs::mqtt.name, line); });
    }
    // Waits `ms`, or less when asked to stop.
    void pause(int ms)
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
    }
};

namespace {

using Shared = MqttConnection::Shared;

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

void handleConnect(mosquitto* client, void* data, int code)
{
    auto& shared = *static_cast<Shared*>(data);
    if (code != 0) {
        // Wrong credentials, or a broker that does not want us: said once, then tried again like a broker
        // that is down (the broker's owner may fix its side).
        if (!shared.reportedDown)
            shared.logLine("mqtt: the broker at " + shared.target
                + " refused the connection: " + mosquitto_connack_string(code) + "; trying again");
        shared.reportedDown = true;
        return;
    }
    for (const auto& topic : shared.options.subscriptions)
        mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
    shared.connected = true;
    shared.retryDelayMs = shared.options.retryFirstMs;
    const bool wasDown = shared.reportedDown;
    shared.reportedDown = false;
    shared.logLine(
        std::string("mqtt: ") + (wasDown ? "reached the broker at " : "connected to the broker at ") + shared.target,
        platform::LogLevel::notice);
    shared.toOwner([](MqttConnection& owner) { owner.deliverConnected(); });
}

void handleMessage(mosquitto*, void* data, const mosquitto_message* message)
{
    auto& shared = *static_cast<Shared*>(data);
    const std::string topic = message->topic ? message->topic : "";
    const std::int64_t limit = shared.options.payloadLimit ? shared.options.payloadLimit(topic) : 0;
    if (limit > 0 && message->payloadlen > limit) {
        shared.logLine("mqtt: dropped a message of " + std::to_string(message->payloadlen) + " bytes on "
            + platform::quotedForLog(topic) + " (at most " + std::to_string(limit) + " are taken)");
        return;
    }
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const auto& eventTopics = shared.options.eventTopics;
    const bool event = std::find(eventTopics.begin(), eventTopics.end(), topic) != eventTopics.end();
    std::lock_guard lock(shared.mutex);
    if (event) {
        shared.events.emplace_back(topic, std::move(payload), ++shared.arrivals);
        if (shared.events.size() > MqttConnection::kMostWaitingEvents) {
            shared.events.pop_front();
            if (!std::exchange(shared.eventsDropped, true) && shared.owner)
                QMetaObject::invokeMethod(
                    shared.owner,
                    [topic] {
                        platform::log("mqtt: more messages on " + platform::quotedForLog(topic)
                            + " than the display can take; the oldest are dropped");
                    },
                    Qt::QueuedConnection);
        }
    } else {
        shared.waiting[topic] = {std::move(payload), ++shared.arrivals};
    }
    if (shared.owner && !shared.handing) {
        shared.handing = true;
        QMetaObject::invokeMethod(shared.owner, &MqttConnection::deliverWaiting, Qt::QueuedConnection);
    }
}

// What a failed connect or loop says. The library says no more than that TLS failed (during the connect or
// the first turns of the loop, as the handshake goes): which check did is found by a handshake of our own.
std::string failureText(const Shared& shared, int code)
{
    std::string why = code == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(code);
    if (code == MOSQ_ERR_TLS)
        if (const auto check = diagnoseTls(shared.options.host, shared.options.port, shared.options.caFile))
            why = "TLS: " + *check;
    return why;
}

// Runs the library's loop until the connection ends or a stop is asked for.
void serveConnection(Shared& shared)
{
    while (!shared.stop) {
        const int code = mosquitto_loop(shared.client, 100, 1);
        if (code != MOSQ_ERR_SUCCESS) {
            const bool wasConnected = shared.connected.exchange(false);
            if (wasConnected) {
                shared.logLine("mqtt: lost the broker at " + shared.target + " (" + mosquitto_strerror(code)
                    + "); connecting again");
            } else if (!shared.reportedDown) {
                shared.logLine("mqtt: cannot reach the broker at " + shared.target + " (" + failureText(shared, code)
                    + "); trying again, less often the longer it stays away");
                shared.reportedDown = true;
            }
            return;
        }
    }
}

// Publishes the goodbye and disconnects, waiting a moment at most for both to leave.
void sayGoodbye(Shared& shared)
{
    const auto& options = shared.options;
    if (!options.goodbyeTopic.empty())
        mosquitto_publish(shared.client, nullptr, options.goodbyeTopic.c_str(),
            static_cast<int>(options.goodbyePayload.size()), options.goodbyePayload.constData(), 1, true);
    mosquitto_disconnect(shared.client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < deadline)
        if (mosquitto_loop(shared.client, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
}

void runWorker(std::shared_ptr<Shared> shared)
{
    const auto& options = shared->options;
    shared->retryDelayMs = options.retryFirstMs;
    while (!shared->stop) {
        int code = MOSQ_ERR_SUCCESS;
        {
            // The library sets its TLS up at the first TLS connect, unguarded: two workers doing it at once
            // both do it, and one set-up is lost. One TLS connect at a time in the process.
            static std::mutex firstTls;
            std::unique_lock tlsLock(firstTls, std::defer_lock);
            if (options.tls)
                tlsLock.lock();
            code = mosquitto_connect(shared->client, options.host.c_str(), options.port, options.keepAliveSeconds);
        }
        if (code == MOSQ_ERR_SUCCESS) {
            serveConnection(*shared);
            if (shared->stop)
                break;
        } else if (!shared->reportedDown) {
            shared->logLine("mqtt: cannot reach the broker at " + shared->target + " (" + failureText(*shared, code)
                + "); trying again, less often the longer it stays away");
            shared->reportedDown = true;
        }
        shared->pause(shared->retryDelayMs);
        shared->retryDelayMs = std::min(shared->retryDelayMs * 2, options.retryMostMs);
    }
    if (shared->abandoned) {
        // As a crash leaves it: the socket closes under the broker without a DISCONNECT.
        if (const int socket = mosquitto_socket(shared->client); socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
    } else if (shared->connected) {
        sayGoodbye(*shared);
    }
    shared->connected = false;
    mosquitto_destroy(shared->client);
    shared->client = nullptr;
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->finishedChanged.notify_all();
}

} // namespace

MqttConnection::MqttConnection(
    ConnectionOptions options, MessageHandler onMessage, ConnectedHandler onConnected, QObject* parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , onMessage_(std::move(onMessage))
    , onConnected_(std::move(onConnected))
{
    initialiseLibrary();
    auto& shared = *shared_;
    shared.options = std::move(options);
    shared.owner = this;
    const auto& chosen = shared.options;
    shared.target = (chosen.host.find(':') != std::string::npos ? "[" + chosen.host + "]" : chosen.host) + ":"
        + std::to_string(chosen.port);
    shared.client = mosquitto_new(nullptr, true, &shared);
    if (!shared.client) {
        platform::logs::mqtt.error("mqtt: cannot make a client for the broker at " + shared.target);
        shared.finished = true;
        return;
    }
    mosquitto_threaded_set(shared.client, true);
    mosquitto_connect_callback_set(shared.client, handleConnect);
    mosquitto_message_callback_set(shared.client, handleMessage);
    if (!chosen.willTopic.empty())
        mosquitto_will_set(shared.client, chosen.willTopic.c_str(), static_cast<int>(chosen.willPayload.size()),
            chosen.willPayload.constData(), 1, true);
    if (chosen.username)
        mosquitto_username_pw_set(
            shared.client, chosen.username->c_str(), chosen.password ? chosen.password->c_str() : nullptr);
    if (chosen.tls) {
        int code = MOSQ_ERR_SUCCESS;
        if (chosen.caFile)
            code = mosquitto_tls_set(shared.client, chosen.caFile->c_str(), nullptr, nullptr, nullptr, nullptr);
        else
            code = mosquitto_int_option(shared.client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (code == MOSQ_ERR_SUCCESS)
            code = mosquitto_tls_opts_set(shared.client, 1, "tlsv1.2", nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            platform::logs::mqtt.error("mqtt: cannot set up TLS for the broker at " + shared.target + " ("
                + mosquitto_strerror(code) + "); not connecting");
            mosquitto_destroy(shared.client);
            shared.client = nullptr;
            shared.finished = true;
            return;
        }
    }
    std::thread(runWorker, shared_).detach();
}

MqttConnection::~MqttConnection()
{
    std::unique_lock lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->stop = true;
    shared_->wake.notify_all();
    // A worker in the middle of a connect to an address that never answers cannot be interrupted; it ends
    // by itself later and cleans up after itself.
    shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(1500), [this] { return shared_->finished; });
}

void MqttConnection::publish(const std::string& topic, const QByteArray& payload, bool retain)
{
    if (!shared_->connected || shared_->stop || !shared_->client)
        return;
    mosquitto_publish(
        shared_->client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.constData(), 1, retain);
}

bool MqttConnection::isConnected() const
{
    return shared_->connected;
}

void MqttConnection::abandon()
{
    std::unique_lock lock(shared_->mutex);
    shared_->abandoned = true;
    shared_->stop = true;
    shared_->wake.notify_all();
    shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(1500), [this] { return shared_->finished; });
}

void MqttConnection::deliverConnected()
{
    ++connectionsMade_;
    if (onConnected_)
        onConnected_();
}

void MqttConnection::deliverWaiting()
{
    std::string topic;
    QByteArray payload;
    {
        std::lock_guard lock(shared_->mutex);
        const auto oldest = std::min_element(shared_->waiting.begin(), shared_->waiting.end(),
            [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
        auto& events = shared_->events;
        const bool stateFirst = oldest != shared_->waiting.end()
            && (events.empty() || oldest->second.second < std::get<2>(events.front()));
        if (stateFirst) {
            topic = oldest->first;
            payload = std::move(oldest->second.first);
            shared_->waiting.erase(oldest);
        } else if (!events.empty()) {
            topic = std::move(std::get<0>(events.front()));
            payload = std::move(std::get<1>(events.front()));
            events.pop_front();
        } else {
            shared_->handing = false;
            return;
        }
        // The next one after this has been handled and whatever else waits on the GUI thread had its turn.
        if (shared_->waiting.empty() && events.empty())
            shared_->handing = false;
        else
            QMetaObject::invokeMethod(this, &MqttConnection::deliverWaiting, Qt::QueuedConnection);
    }
    if (onMessage_)
        onMessage_(topic, payload);
}

} // namespace platform::mqtt
