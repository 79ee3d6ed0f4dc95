// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Value.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::homeassistant {

// What Home Assistant's MQTT Statestream said last about one media player entity. It publishes the state as
// a plain text on BASE/media_player/NAME/state and, with publish_attributes, each attribute JSON-encoded on a
// topic of its own beside it; an attribute the entity no longer has is not cleared on the broker.
struct EntityState {
    std::string state; // "playing", "paused", "idle", "off", ...; empty until heard
    Text friendlyName;
    Text title;
    Text artist;
    Text album;
    std::optional<double> durationSeconds;
    std::optional<double> positionSeconds;
    std::optional<std::int64_t> positionUpdatedAtMs; // milliseconds since the epoch
    std::string picture; // entity_picture as sent: a path on the server, or an address

    bool operator==(const EntityState&) const = default;
};

// An entity that is on is a player (off, unavailable, unknown and standby are none); one that plays, buffers
// or is paused shows its track.
bool isOn(const EntityState& entity);
bool showsTrack(const EntityState& entity);

// The parts of an entity the display reads, by the last level of their topic.
enum class Part {
    state,
    friendlyName,
    title,
    artist,
    album,
    duration,
    position,
    positionUpdatedAt,
    picture,
};
inline constexpr const char* kPartNames[] = {"state", "friendly_name", "media_title", "media_artist",
    "media_album_name", "media_duration", "media_position", "media_position_updated_at", "entity_picture"};
std::optional<Part> partNamed(std::string_view name);

// The largest payload taken for a part: the texts are cut at the shared cap after decoding, a JSON text may
// be six times as long escaped.
inline constexpr std::int64_t kMostPartBytes = 32 * 1024;

// One message applied to `entity`; on a message that is not what the part holds (not JSON, a number out of
// range, a date that is none) `entity` stays as it was and the reason comes back. `source` names the entity
// in the debug line of a cut text.
std::optional<std::string> applyPart(EntityState& entity, Part part, const QByteArray& payload, const QString& source);
// The part cleared, as if the entity never had it.
void clearPart(EntityState& entity, Part part);

} // namespace platform::homeassistant
