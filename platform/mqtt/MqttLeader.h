// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mqtt/LyricsMessage.h"
#include "platform/mqtt/MqttConnection.h"
#include "platform/mqtt/RoomCommands.h"
#include "platform/mqtt/TrackMessage.h"

#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mqtt {

struct LeaderOptions {
    ConnectionOptions connection; // the will and the goodbye are set by the leader
    Topics topics;
    bool homeAssistant = false;
    // A seek has no notification: the position is compared with where the last message says it should be
    // this often (a read of the player backend's mirror, no call to the player), and published again when it
    // is further off than positionSlackSeconds; the followers' screens stay within that of the leader's.
    int positionCheckMs = 100;
    double positionSlackSeconds = 0.04;
    // The artwork is sent re-encoded, at most this many pixels a side and this many bytes.
    int artworkMostPixels = 800;
    std::int64_t artworkMostBytes = 512 * 1024;
    std::function<std::int64_t()> wallClock = wallClockMs;
    // Commands from the room's command topic (Home Assistant's buttons and select, a follower's keys), already
    // checked; none: the topic is not read. `scenes` are offered in Home Assistant's select.
    std::function<void(const platform::player::Command&)> onCommand;
    std::vector<std::string> scenes;
};

// The artwork's bytes, decoded with the display's image limits and re-encoded (JPEG, or PNG for a picture
// with transparency) to at most `mostPixels` a side and `mostBytes`; empty for bytes that are no image.
QByteArray boundedArtwork(const platform::Bytes& raw, int mostPixels, std::int64_t mostBytes);

// The Home Assistant discovery message for a room's topics: a sensor whose state is the title and whose
// attributes are the whole track message, available while the leader is online.
std::string homeAssistantConfigTopic(const Topics& topics);
QByteArray homeAssistantConfig(const Topics& topics);

// A display that publishes what it shows: it observes the notifications the player backend posts, reads the
// rest (position, artwork) through the same player scripting the system reads, and publishes one retained
// track message per change, the artwork as its own retained message, and its status with a will.
class MqttLeader final : public QObject {
    Q_OBJECT
public:
    using RateOf = std::function<double(std::string_view identity)>;

    MqttLeader(LeaderOptions options, std::shared_ptr<platform::NotificationCenter> center,
        std::shared_ptr<platform::PlayerScripting> scripting, RateOf rateOf, QObject* parent = nullptr);
    ~MqttLeader() override;

    const TrackMessage& current() const { return current_; }
    // The lyrics the display shows now (what its lyrics feeder found), retained on the lyrics topic; sent
    // again on every connect, like the rest of the state.
    void publishLyrics(const LyricsMessage& lyrics);
    int tracksPublished() const { return tracksPublished_; }
    MqttConnection& connection() { return *connection_; }

private:
    void onNotification(TrackMessage::Player player, const platform::Notification& notification);
    void onConnected();
    void onCommand(const QByteArray& payload);
    void checkPosition();
    void anchorPosition(TrackMessage& message) const;
    void publishTrack();
    void encodeArtwork(std::optional<platform::Bytes> raw);
    void artworkEncoded(std::uint64_t generation, const QByteArray& encoded);
    std::optional<std::string> artworkId() const;

    LeaderOptions options_;
    std::shared_ptr<platform::NotificationCenter> center_;
    std::shared_ptr<platform::PlayerScripting> scripting_;
    RateOf rateOf_;
    std::unique_ptr<MqttConnection> connection_;
    TrackMessage current_;
    std::optional<LyricsMessage> lyrics_;
    QByteArray artwork_;
    QByteArray artworkSourceHash_;
    std::uint64_t artworkGeneration_ = 0;
    bool encodingArtwork_ = false;
    QTimer positionCheck_;
    int tracksPublished_ = 0;
    int commandsRejected_ = 0;
    // Covers are encoded on a thread of their own, not on Qt's shared pool: the raster engine waits on that
    // pool in the middle of a frame, and a cover taking a while there would stall the display.
    QThreadPool encoder_;
};

} // namespace platform::mqtt
