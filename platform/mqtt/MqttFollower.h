// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mqtt/LyricsMessage.h"
#include "platform/mqtt/MqttConnection.h"
#include "platform/mqtt/RoomCommands.h"
#include "platform/mqtt/TrackMessage.h"

#include "platform/player/PlayerRegistry.h"

#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlaying.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::mqtt {

struct FollowerOptions {
    ConnectionOptions connection; // the subscriptions and the payload limits are set by the follower
    Topics topics;
    int offlineGraceMs = 5000; // the leader's will, then this long before the idle scene (it may be back)
    int artworkWaitMs = 300; // a track waits this long for its artwork before it is shown without
    std::int64_t mostArtworkBytes = 16 * 1024 * 1024; // the players' artwork cap
    std::function<std::int64_t()> wallClock = wallClockMs;
    // Where the leader's player is registered beside those of other sources (default: the follower's own).
    std::shared_ptr<platform::player::PlayerRegistry> registry;
    // The room's scene commands from the command topic (composition NAME: every screen of the room shows
    // that scene); the player's commands are the leader's. None: the topic is not read. The follower's keys
    // go to the leader through the same topic either way.
    std::function<void(const platform::player::Command&)> onCommand;
};

// A player backend fed by a broker instead of the session bus: it takes another display's track, artwork and
// status from the topic, answers the player scripting and the workspace from them, and posts the same
// notifications the MPRIS backend posts. Every message is untrusted: a malformed or oversized one is one log
// line, and the last good state stays.
class MqttFollower final : public QObject {
    Q_OBJECT
public:
    MqttFollower(
        FollowerOptions options, std::shared_ptr<platform::NotificationCenter> center, QObject* parent = nullptr);
    ~MqttFollower() override;

    std::shared_ptr<platform::PlayerScripting> playerScripting();
    std::shared_ptr<platform::Workspace> workspace();
    // What the leader's player plays, for the feeders that follow the track (the lyrics).
    std::shared_ptr<platform::NowPlaying> nowPlaying();
    // Told after every change of what is shown, the position included.
    void setChangeListener(std::function<void()> listener) { changeListener_ = std::move(listener); }
    // The model of the leader's player while it shows something; null otherwise.
    const platform::player::PlayerModel* shownPlayer() const { return shown_.track ? model_.get() : nullptr; }

    // What the proxies answer from (test and benchmark aid).
    struct Shown {
        std::optional<TrackMessage> track; // absent: nothing to show (idle)
        platform::Image artwork;
        platform::Bytes artworkBytes;
    };
    const Shown& shown() const { return shown_; }
    bool leaderOnline() const { return leaderOnline_; }
    int messagesRejected() const { return messagesRejected_; }
    int notificationsPosted() const { return notificationsPosted_; }
    MqttConnection& connection() { return *connection_; }

private:
    void onMessage(const std::string& topic, const QByteArray& payload);
    void onTrack(const QByteArray& payload);
    void onArtwork(const QByteArray& payload);
    void decodeArtwork(std::uint64_t generation, const QByteArray& payload);
    void artworkDecoded(std::uint64_t generation, std::string id, platform::Bytes bytes, platform::Image image,
        const std::string& failure);
    void onStatus(const QByteArray& payload);
    void onLyrics(const QByteArray& payload);
    void onCommand(const QByteArray& payload);
    void reject(const std::string& topic, const std::string& why);
    void evaluate();
    void goIdle();
    // The model of the leader's player follows what is shown; registered only while something is.
    void showInModel();

    FollowerOptions options_;
    std::shared_ptr<platform::NotificationCenter> center_;
    std::unique_ptr<MqttConnection> connection_;
    std::shared_ptr<platform::player::PlayerRegistry> registry_;
    std::shared_ptr<platform::player::PlayerModel> model_;
    std::function<void()> changeListener_;

    // What the broker said last (good messages only).
    std::optional<TrackMessage> track_;
    std::string artworkId_;
    std::uint64_t artworkGeneration_ = 0;
    bool decoding_ = false;
    std::optional<QByteArray> waitingArtwork_;
    platform::Image artwork_;
    platform::Bytes artworkBytes_;
    std::optional<LyricsMessage> lyrics_; // the leader's, for the track they name
    bool leaderOnline_ = false;

    Shown shown_;
    std::optional<platform::UserInfo> postedInfo_;
    std::string postedArtworkId_;
    TrackMessage::Player postedPlayer_ = TrackMessage::Player::other;
    std::string artworkWaitedFor_;
    QTimer artworkWait_;
    QTimer offlineGrace_;
    int messagesRejected_ = 0;
    int commandsRejected_ = 0;
    int notificationsPosted_ = 0;
};

} // namespace platform::mqtt
