// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/homeassistant/Statestream.h"

#include "platform/mqtt/MqttConnection.h"
#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform::homeassistant {

struct SourceOptions {
    platform::mqtt::ConnectionOptions connection; // the subscriptions and payload limits are set by the source
    std::string baseTopic = "homeassistant"; // Statestream's base_topic
    std::vector<std::string> entities; // media_player.NAME; empty: every media player, up to mostEntities
    QString url; // http(s)://HOST[:PORT] of Home Assistant; empty: no covers
    bool covers = true; // false: none fetched, none said to be refused (a listing)
    // Home Assistant's own will and birth message (its MQTT integration's defaults): while it says offline,
    // what Statestream left on the broker is no longer true, and no entity is shown.
    std::string statusTopic = "homeassistant/status";
    int mostEntities = 32;
    // Statestream sends an entity's state and then every attribute it has, and never clears one it no longer
    // has: an attribute not sent again this long after a state message is gone (an album a new track lacks).
    int staleAfterMs = 500;
    int coverTimeoutMs = 5000;
    std::int64_t mostCoverBytes = 16 * 1024 * 1024; // the players' artwork cap
    // Home Assistant dates positions by the wall clock: milliseconds since the epoch.
    std::function<std::int64_t()> wallClockMs;
};

// Home Assistant's media players as players of the shared model, one per entity, read from what its MQTT
// Statestream publishes on the broker (no token of Home Assistant's is needed). An entity is registered while
// it is on (not off, unavailable or unknown); its track is shown while it plays or is paused. Every message is
// untrusted: one that is not what its topic holds is one log line, and the entity stays as it was.
class HomeAssistantSource final : public QObject {
    Q_OBJECT
public:
    HomeAssistantSource(SourceOptions options, std::shared_ptr<player::PlayerRegistry> registry,
        QPointer<player::PlayerPresenter> presenter, QObject* parent = nullptr);
    ~HomeAssistantSource() override;

    platform::mqtt::MqttConnection& connection() { return *connection_; }
    // The model of an entity (media_player.NAME) heard of so far; null otherwise.
    std::shared_ptr<const player::PlayerModel> model(const std::string& entity) const;
    // What Statestream said of each entity heard of so far (media_player.NAME), in the order of their names.
    std::vector<std::pair<std::string, EntityState>> entities() const;
    int messagesTaken() const { return messagesTaken_; }
    int messagesRejected() const { return messagesRejected_; }
    // Covers being fetched (test and benchmark aid).
    int coversPending() const { return coversPending_; }

    // Where the cover of `picture` (entity_picture) is fetched from: on the server at `base` only, over
    // http(s); empty when it is elsewhere or no address.
    static QUrl coverUrl(const QString& base, const std::string& picture);

private:
    struct Entity {
        std::string id; // media_player.NAME
        EntityState state;
        std::shared_ptr<player::PlayerModel> model = std::make_shared<player::PlayerModel>();
        bool registered = false;
        std::set<Part> sentSinceState;
        std::unique_ptr<QTimer> stale;
        QUrl coverKey; // the cover's address without its token: the same picture under a new token stays
        std::shared_ptr<bool> fetching = std::make_shared<bool>(false);
        QPointer<QNetworkReply> fetch; // the cover on its way; a newer one ends it, so one is in flight at most
        std::string refusedPicture; // said once
    };

    void onMessage(const std::string& topic, const QByteArray& payload);
    void onStatus(const QByteArray& payload);
    Entity* entityFor(const std::string& name);
    void dropStale(Entity& entity);
    void fill(Entity& entity);
    void updateCover(Entity& entity);
    void fetchCover(Entity& entity, const QUrl& url, const QUrl& key);

    SourceOptions options_;
    std::shared_ptr<player::PlayerRegistry> registry_;
    QPointer<player::PlayerPresenter> presenter_;
    std::unique_ptr<platform::mqtt::MqttConnection> connection_;
    std::map<std::string, std::unique_ptr<Entity>> entities_;
    QNetworkAccessManager* network_ = nullptr;
    bool saidTooMany_ = false;
    bool homeAssistantOffline_ = false;
    int messagesTaken_ = 0;
    int messagesRejected_ = 0;
    int coversPending_ = 0;
};

} // namespace platform::homeassistant
