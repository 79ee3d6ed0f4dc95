#pragma once

#include "platform/mqtt/TrackMessage.h"

#include "platform/player/Controller.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::mqtt {

// A command from the room's command topic, checked like every message the broker brings: at most
// kMostCommandBytes of UTF-8 without control characters (a trailing line break aside), one of "play_pause",
// "next", "previous", "composition NAME" with NAME a scene's name. `why` says what was wrong otherwise.
std::optional<platform::player::Command> decodeCommand(const QByteArray& payload, std::string& why);

// decodeCommand for a message that arrived on `topic`: a refused one is a log line (the first twenty that
// `refusals` counts; a flood is a few lines).
std::optional<platform::player::Command> commandFrom(
    const std::string& topic, const QByteArray& payload, int& refusals);

// Home Assistant's discovery messages for the room's controls, as (topic, retained payload): a button each
// for play/pause, next and previous, and a select of the scenes, all sending plain payloads to the command
// topic and available while the leader is online; grouped with the room's "Now playing" sensor.
std::vector<std::pair<std::string, QByteArray>> homeAssistantControls(
    const Topics& topics, const std::vector<std::string>& scenes);

} // namespace platform::mqtt
