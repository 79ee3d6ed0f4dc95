// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mqtt/LyricsMessage.h"
#include "platform/mqtt/MqttConnection.h"

#include "platform/NotificationCenter.h"
#include "platform/NowPlaying.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"
#include "platform/player/Controller.h"
#include "platform/settings/Settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace platform::mqtt {

// The room's base topic when the settings name none: ravezavo/<host name>, the host name in lower case with
// anything but letters, digits, "-" and "_" made "-".
std::string defaultTopic();

// The room's name a follower shows while it waits: the last part of the room's topic ("bar" for ravezavo/bar).
std::string roomName(const platform::settings::Settings& settings);

// How the settings reach the broker (its address, TLS, the user name and password), for every connection to it.
ConnectionOptions connectionFrom(
    const platform::settings::Settings& settings, const std::optional<std::string>& password);

// The room's commands (the topic TOPIC/command: Home Assistant's buttons and select, a follower's keys),
// checked, for the display's controller; the scenes are offered in Home Assistant's select.
struct RoomControl {
    std::vector<std::string> scenes;
    std::function<void(const platform::player::Command&)> onCommand;
};

// The display publishes what it shows on the broker the settings name: it observes `center` (where the
// player backend posts) and reads through `scripting`. `owner` owns what runs. What it hands back publishes the
// lyrics the display shows (a no-op once the leader is gone).
using LyricsPublisher = std::function<void(const LyricsMessage& lyrics)>;
LyricsPublisher startLeader(const platform::settings::Settings& settings, const std::optional<std::string>& password,
    std::shared_ptr<platform::NotificationCenter> center, std::shared_ptr<platform::PlayerScripting> scripting,
    std::function<double(std::string_view identity)> rateOf, RoomControl control, QObject* owner);

// The display shows what another one publishes: a player backend fed by the broker, posting on `center`.
struct FollowerBackends {
    std::shared_ptr<platform::PlayerScripting> playerScripting;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::NowPlaying> nowPlaying;
};
FollowerBackends startFollower(const platform::settings::Settings& settings, const std::optional<std::string>& password,
    std::shared_ptr<platform::NotificationCenter> center, RoomControl control, QObject* owner);

} // namespace platform::mqtt
