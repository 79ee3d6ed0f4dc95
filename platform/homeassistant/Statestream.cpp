// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/homeassistant/Statestream.h"

#include "platform/track/PositionClock.h"
#include "platform/track/TrackText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cmath>

namespace platform::homeassistant {

namespace {

// Turns single Statestream messages into fields of an EntityState and answers what its state word
// means for the display. A topic's last level goes through partNamed to a Part, and applyPart
// picks the decoder for that part: a bare word for the state, JSON for the attributes. A decoder
// returns the reason for a refusal and writes its field only after its checks have passed. Nothing
// is kept between calls; the caller's entity holds it all.
constexpr double kLongestSeconds = static_cast<double>(platform::track::kLongestMicroseconds) / 1'000'000.0;

// One JSON value of any kind (Qt's parser takes only an array or an object at the top).
std::optional<QJsonValue> jsonValue(const QByteArray& payload, std::string& error)
{
    QJsonParseError parseError;
    // The brackets let a bare value parse as an array of one. 12.5 becomes [12.5] and passes; an
    // empty payload becomes [] and 1,2 becomes [1,2], which the count of elements refuses.
    const QJsonDocument document = QJsonDocument::fromJson("[" + payload + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        error = "not one JSON value";
        return std::nullopt;
    }
    return document.array().at(0);
}

// nullopt means the message was taken, even when it emptied the field. JSON null and a text that
// is empty after cappedText both reset the field, so no empty text is ever stored here.
std::optional<std::string> text(Text& field, const QByteArray& payload, const QString& source, const char* key)
{
    std::string error;
    const auto value = jsonValue(payload, error);
    if (!value)
        return error;
    if (value->isNull()) {
        field.reset();
        return std::nullopt;
    }
    if (!value->isString())
        return "not a JSON text";
    const QString shown = platform::track::cappedText(value->toString(), source, key);
    if (shown.isEmpty())
        field.reset();
    else
        field = shown.toStdString();
    return std::nullopt;
}

std::optional<std::string> seconds(std::optional<double>& field, const QByteArray& payload)
{
    std::string error;
    const auto value = jsonValue(payload, error);
    if (!value)
        return error;
    if (value->isNull()) {
        field.reset();
        return std::nullopt;
    }
    // A value that is no JSON number becomes NaN, and numbers are not read out of texts: 12 is
    // taken, "12" is refused. Zero is a valid time, distinct from the reset that null causes.
    const double number = value->toDouble(std::nan(""));
    if (!value->isDouble() || !std::isfinite(number) || number < 0 || number > kLongestSeconds)
        return "not a number of seconds from 0 to " + std::to_string(std::int64_t(kLongestSeconds));
    field = number;
    return std::nullopt;
}

} // namespace

// Names the states that are not on, so any other word, such as idle, counts as on. An empty state,
// not heard yet or cleared, does not.
bool isOn(const EntityState& entity)
{
    const std::string& state = entity.state;
    return !state.empty() && state != "off" && state != "unavailable" && state != "unknown" && state != "standby";
}

// Narrower than isOn: an idle entity is on but shows no track.
bool showsTrack(const EntityState& entity)
{
    return entity.state == "playing" || entity.state == "paused" || entity.state == "buffering";
}

std::optional<Part> partNamed(std::string_view name)
{
    // The index is cast straight to a Part, so kPartNames must keep the order of the enum:
    // media_title at index 2 is Part::title.
    for (std::size_t i = 0; i < std::size(kPartNames); ++i)
        if (name == kPartNames[i])
            return Part(i);
    return std::nullopt;
}

std::optional<std::string> applyPart(EntityState& entity, Part part, const QByteArray& payload, const QString& source)
{
    switch (part) {
    case Part::state: {
        // A plain text; a JSON text is taken too, as an older or a bridged publisher may send one.
        QByteArray state = payload.trimmed();
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (state.size() >= 2 && state.front() == '"' && state.back() == '"')
            state = state.mid(1, state.size() - 2);
        // all_of is true for an empty range, so emptiness needs its own test.
        if (state.isEmpty() || state.size() > 64
            || !std::all_of(state.begin(), state.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            return std::string("not a state (a word of lower-case letters)");
        entity.state = state.toStdString();
        return std::nullopt;
    }
    case Part::friendlyName:
        return text(entity.friendlyName, payload, source, "friendly_name");
    case Part::title:
        return text(entity.title, payload, source, "media_title");
    case Part::artist:
        return text(entity.artist, payload, source, "media_artist");
    case Part::album:
        return text(entity.album, payload, source, "media_album_name");
    case Part::duration:
        return seconds(entity.durationSeconds, payload);
    case Part::position:
        return seconds(entity.positionSeconds, payload);
    case Part::positionUpdatedAt: {
        std::string error;
        const auto value = jsonValue(payload, error);
        if (!value)
            return error;
        if (value->isNull()) {
            entity.positionUpdatedAtMs.reset();
            return std::nullopt;
        }
        // ISO 8601 with its offset, as Home Assistant writes a time: 2024-05-01T20:15:03.123456+00:00.
        const QString written = value->toString();
        // An overlong text is not parsed at all. A value that is no text reads as an empty string
        // here and is refused below.
        const QDateTime time = written.size() <= 64 ? QDateTime::fromString(written, Qt::ISODateWithMs) : QDateTime();
        // The position clock counts nanoseconds since the epoch in 64 bits, which end in 2262.
        if (!value->isString() || !time.isValid() || time.date().year() < 1970 || time.date().year() >= 2200)
            return std::string("not a date and time (ISO 8601)");
        // The written offset is applied here: 20:15:03+02:00 is stored as the instant 18:15:03
        // UTC.
        entity.positionUpdatedAtMs = time.toMSecsSinceEpoch();
        return std::nullopt;
    }
    case Part::picture: {
        Text picture;
        // Decoded into a local first, because the entity holds a plain string in which empty
        // stands for no picture; null and "" both end up so.
        if (auto error = text(picture, payload, source, "entity_picture"))
            return error;
        entity.picture = picture.value_or("");
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// Clearing the state makes isOn and showsTrack false but leaves the other parts as they were.
void clearPart(EntityState& entity, Part part)
{
    switch (part) {
    case Part::state:
        entity.state.clear();
        break;
    case Part::friendlyName:
        entity.friendlyName.reset();
        break;
    case Part::title:
        entity.title.reset();
        break;
    case Part::artist:
        entity.artist.reset();
        break;
    case Part::album:
        entity.album.reset();
        break;
    case Part::duration:
        entity.durationSeconds.reset();
        break;
    case Part::position:
        entity.positionSeconds.reset();
        break;
    case Part::positionUpdatedAt:
        entity.positionUpdatedAtMs.reset();
        break;
    case Part::picture:
        entity.picture.clear();
        break;
    }
}

} // namespace platform::homeassistant
