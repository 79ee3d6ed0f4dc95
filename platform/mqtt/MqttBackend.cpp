// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/MqttBackend.h"
#include "platform/mqtt/MqttFollower.h"
#include "platform/mqtt/MqttLeader.h"

#include <QPointer>
#include <QSysInfo>

namespace platform::mqtt {

namespace {

// Turns the settings into a running leader or follower. Both start functions build their options
// from the same two helpers, one for the broker connection and one for the topics, so a leader and
// a follower with the same settings meet in the same room. The object each creates belongs to
// `owner`; callers get only a publishing function or the backends that read from it.
Topics topicsFrom(const platform::settings::Settings& settings)
{
    return Topics {settings.mqttTopic.value_or(defaultTopic())};
}

} // namespace

ConnectionOptions connectionFrom(
    const platform::settings::Settings& settings, const std::optional<std::string>& password)
{
    ConnectionOptions options;
    // Without a broker in the settings, the defaults of ConnectionOptions stay: an empty host,
    // port 1883, no TLS.
    if (settings.mqtt) {
        options.host = settings.mqtt->host;
        options.port = settings.mqtt->port;
        options.tls = settings.mqtt->tls;
    }
    options.caFile = settings.mqttCaFile;
    options.username = settings.mqttUsername;
    options.password = password;
    return options;
}

std::string roomName(const platform::settings::Settings& settings)
{
    const std::string topic = topicsFrom(settings).base;
    // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole topic is the name.
    return topic.substr(topic.rfind('/') + 1);
}

std::string defaultTopic()
{
    std::string host = QSysInfo::machineHostName().toLower().toStdString();
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '-';
    return "ravezavo/" + (host.empty() ? std::string("display") : host);
}

LyricsPublisher startLeader(const platform::settings::Settings& settings, const std::optional<std::string>& password,
    std::shared_ptr<platform::NotificationCenter> center, std::shared_ptr<platform::PlayerScripting> scripting,
    std::function<double(std::string_view identity)> rateOf, RoomControl control, QObject* owner)
{
    LeaderOptions options;
    options.connection = connectionFrom(settings, password);
    options.topics = topicsFrom(settings);
    options.homeAssistant = settings.mqttHomeAssistant;
    options.onCommand = std::move(control.onCommand);
    options.scenes = std::move(control.scenes);
    // The returned function may outlive the leader, which `owner` deletes; QPointer then turns
    // null.
    QPointer<MqttLeader> leader
        = new MqttLeader(std::move(options), std::move(center), std::move(scripting), std::move(rateOf), owner);
    return [leader](const LyricsMessage& lyrics) {
        if (leader)
            leader->publishLyrics(lyrics);
    };
}

FollowerBackends startFollower(const platform::settings::Settings& settings, const std::optional<std::string>& password,
    std::shared_ptr<platform::NotificationCenter> center, RoomControl control, QObject* owner)
{
    FollowerOptions options;
    options.connection = connectionFrom(settings, password);
    options.topics = topicsFrom(settings);
    options.onCommand = std::move(control.onCommand);
    auto* follower = new MqttFollower(std::move(options), std::move(center), owner);
    // The order must match the fields of FollowerBackends.
    return {follower->playerScripting(), follower->workspace(), follower->nowPlaying()};
}

} // namespace platform::mqtt
