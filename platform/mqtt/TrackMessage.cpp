// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/TrackMessage.h"

#include "platform/PlayerNames.h"
#include "platform/player/PlayerRegistry.h"
#include "platform/track/PositionClock.h"
#include "platform/track/TrackText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace platform::mqtt {

namespace {

constexpr int kVersion = 1;
constexpr double kLongestMs = static_cast<double>(platform::track::kLongestMicroseconds / 1000);
// A rate is the player's: MPRIS2 players offer a few steps around 1, none beyond a few times that.
constexpr double kFastestRate = 64.0;

// These words are the wire format: decodeTrack compares against the same three, so both places
// change together. With no default case, a compiler that checks enum switches can point at a state
// added later.
const char* stateName(TrackMessage::State state)
{
    switch (state) {
    case TrackMessage::State::playing:
        return "playing";
    case TrackMessage::State::paused:
        return "paused";
    case TrackMessage::State::stopped:
        break;
    }
    return "stopped";
}

// An absent text goes out as null rather than as a missing key, and Reader::text turns null back
// into absent. An empty text stays an empty string, so the two remain distinct across the broker.
QJsonValue textValue(const Text& text)
{
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

// Takes typed fields out of one JSON object and remembers what was wrong instead of stopping, so
// decodeTrack can read every field in a row and look at `error` once at the end. It keeps only a
// reference, so the object must outlive it.
struct Reader {
    const QJsonObject& object;
    std::string error;

    // A text or null (or missing); anything else is an error.
    Text text(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            fail(std::string(key) + " is not a text");
            return std::nullopt;
        }
        return platform::track::cappedText(value.toString(), QStringLiteral("the broker"), key).toStdString();
    }
    // Both bounds are allowed values. A missing or null field is simply absent when it is not
    // required and an error when it is: a missing rate gives "rate is not a number from 0 to 64",
    // and so does a rate of 65.
    std::optional<double> number(const char* key, double lowest, double highest, bool required)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if ((value.isUndefined() || value.isNull()) && !required)
            return std::nullopt;
        // The range is checked on the double, before decodeTrack casts it to a 64-bit integer:
        // casting a value that does not fit would be undefined behaviour.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(number) || number < lowest || number > highest) {
            fail(std::string(key) + " is not a number from " + std::to_string(std::int64_t(lowest)) + " to "
                + std::to_string(std::int64_t(highest)));
            return std::nullopt;
        }
        return number;
    }
    void fail(std::string why)
    {
        // The first complaint stays and later ones are dropped, so the error names the earliest
        // bad field in decodeTrack's reading order.
        if (error.empty())
            error = std::move(why);
    }
};

} // namespace

std::optional<QJsonObject> versionedObject(
    const QByteArray& payload, std::int64_t mostBytes, int version, std::string& error)
{
    // The size comes first, so an oversized payload is turned away before the parser spends time
    // and memory on it.
    if (payload.size() > mostBytes) {
        error = "larger than " + std::to_string(mostBytes) + " bytes";
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    // The tests run from the outside in, each relying on the one before. toInt(-1) yields -1 for a
    // missing "v", a text such as "1" or a fraction such as 1.5, so none of these passes for
    // version 1.
    if (parseError.error != QJsonParseError::NoError)
        error = "no JSON (" + parseError.errorString().toStdString() + ")";
    else if (!document.isObject())
        error = "not a JSON object";
    else if (document.object().value(QStringLiteral("v")).toInt(-1) != version)
        error = "not version " + std::to_string(version);
    else
        return document.object();
    return std::nullopt;
}

// Example: 10 s noted at 5000 ms with rate 1.5, asked at 7000 ms, gives 10 + 2 * 1.5 = 13 s while
// playing, and still 10 s when paused. With a duration of 12000 ms the playing answer is 12 s.
double TrackMessage::positionAt(std::int64_t nowMs) const
{
    double position = positionSeconds;
    // A follower's clock may run behind the leader's, which makes the elapsed time negative; it
    // then counts as 0, so the position waits at the leader's value instead of running backwards.
    if (state == State::playing)
        position += static_cast<double>(std::max<std::int64_t>(0, nowMs - positionTimeMs)) / 1000.0 * rate;
    // A length of 0 is treated like an unknown one. Without that test the minimum would hold the
    // position at 0 for as long as the track plays.
    if (durationMs && *durationMs > 0)
        position = std::min(position, static_cast<double>(*durationMs) / 1000.0);
    return std::max(0.0, position);
}

QByteArray encodeTrack(const TrackMessage& message)
{
    // Every key is written, whatever the message holds. JSON numbers are doubles here, which hold
    // whole milliseconds exactly up to 2^53. The position is rounded to a millisecond, so 12.3456
    // s is sent as 12346 and a decoded message may differ from its original by that fraction.
    QJsonObject object {
        {QStringLiteral("v"), kVersion},
        {QStringLiteral("player"), message.player == TrackMessage::Player::spotify ? "spotify" : "other"},
        {QStringLiteral("track"), message.hasTrack},
        {QStringLiteral("title"), textValue(message.title)},
        {QStringLiteral("artist"), textValue(message.artist)},
        {QStringLiteral("album"), textValue(message.album)},
        {QStringLiteral("stream_title"), textValue(message.streamTitle)},
        {QStringLiteral("duration_ms"),
            message.durationMs ? QJsonValue(static_cast<double>(*message.durationMs)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("state"), stateName(message.state)},
        {QStringLiteral("position_ms"), std::round(message.positionSeconds * 1000.0)},
        {QStringLiteral("position_time_ms"), static_cast<double>(message.positionTimeMs)},
        {QStringLiteral("rate"), message.rate},
        {QStringLiteral("artwork"), textValue(message.artworkId)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DecodedTrack decodeTrack(const QByteArray& payload)
{
    std::string error;
    // `object` below refers into `parsed`, and the reader refers to `object`, so `parsed` has to
    // stay alive until the message is complete.
    const auto parsed = versionedObject(payload, kMostTrackBytes, kVersion, error);
    if (!parsed)
        return {std::nullopt, error};
    const QJsonObject& object = *parsed;

    Reader read {object, {}};
    TrackMessage message;
    const QString player = object.value(QStringLiteral("player")).toString();
    if (player == QLatin1String("spotify"))
        message.player = TrackMessage::Player::spotify;
    else if (player == QLatin1String("other"))
        message.player = TrackMessage::Player::other;
    else
        read.fail("player is neither spotify nor other");
    const QJsonValue hasTrack = object.value(QStringLiteral("track"));
    if (!hasTrack.isBool())
        read.fail("track is not true or false");
    message.hasTrack = hasTrack.toBool();
    message.title = read.text("title");
    message.artist = read.text("artist");
    message.album = read.text("album");
    message.streamTitle = read.text("stream_title");
    // The length may be missing or null, as for a stream; position, time and rate may not. A
    // fraction of a millisecond is cut off here, while the position's is rounded.
    if (const auto duration = read.number("duration_ms", 0, kLongestMs, false))
        message.durationMs = static_cast<std::int64_t>(*duration);
    const QString state = object.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("playing"))
        message.state = TrackMessage::State::playing;
    else if (state == QLatin1String("paused"))
        message.state = TrackMessage::State::paused;
    else if (state == QLatin1String("stopped"))
        message.state = TrackMessage::State::stopped;
    else
        read.fail("state is none of playing, paused, stopped");
    // Whole milliseconds, as the leader sends them.
    message.positionSeconds = std::round(read.number("position_ms", 0, kLongestMs, true).value_or(0)) / 1000.0;
    // Any time a clock can tell, up to the year 2200: the position clock counts in nanoseconds since the epoch,
    // and a 64-bit count of those ends in 2262.
    message.positionTimeMs
        = static_cast<std::int64_t>(read.number("position_time_ms", 0, 7258118400000.0, true).value_or(0));
    // A rate of 0 is accepted: positionAt then stays at the sent position even while the state is
    // playing.
    message.rate = read.number("rate", 0, kFastestRate, true).value_or(1.0);
    message.artworkId = read.text("artwork");
    // This is exactly the form artworkIdOf produces, 32 hash bytes as 64 lowercase hex digits.
    // Uppercase digits are refused, since such an id could never equal a computed one as text.
    if (message.artworkId
        && (message.artworkId->size() != 64
            || !std::all_of(message.artworkId->begin(), message.artworkId->end(),
                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })))
        read.fail("artwork is not an artwork's id");
    if (!read.error.empty())
        return {std::nullopt, read.error};
    return {std::move(message), {}};
}

// Equal bytes give equal ids, so a follower can tell from the id alone whether the artwork it
// holds is the one a track names. decodeTrack insists on this length and on lowercase digits, so
// another hash or spelling has to change there too.
std::string artworkIdOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

player::PlayState playStateOf(TrackMessage::State state)
{
    switch (state) {
    case TrackMessage::State::playing:
        return player::PlayState::playing;
    case TrackMessage::State::paused:
        return player::PlayState::paused;
    case TrackMessage::State::stopped:
        break;
    }
    return player::PlayState::stopped;
}

// Fills a temporary player model and lets the players' own userInfoOf write the keys, which keeps
// them the same for each source. Without a track the model's track stays unset, but identity and
// state are still passed on.
platform::UserInfo userInfoOf(const TrackMessage& message)
{
    player::PlayerModel shown;
    shown.identity = identityOf(message.player);
    shown.state = playStateOf(message.state);
    if (message.hasTrack)
        shown.track = nowPlayingOf(message);
    return player::userInfoOf(shown);
}

const char* notificationNameOf(TrackMessage::Player player)
{
    return player == TrackMessage::Player::spotify ? platform::kSpotifyNotification
                                                   : platform::kOtherPlayerNotification;
}

const char* identityOf(TrackMessage::Player player)
{
    return player == TrackMessage::Player::spotify ? platform::kSpotifyIdentity : platform::kOtherPlayerIdentity;
}

track::NowPlayingTrack nowPlayingOf(const TrackMessage& message)
{
    // The message has no track id: the track is what it shows, without its length (a length that changes
    // alone is the same track, as on the players' side). The title is the station while a stream plays, and
    // that is no title to look a track up by.
    std::string identity = "broker";
    // The separator keeps the parts apart: title "ab" with artist "c" must not equal title "a"
    // with artist "bc". It is added for an absent part too, so a text cannot slide into its
    // neighbour's place. Absent and empty texts give the same identity.
    for (const Text* part : {&message.title, &message.artist, &message.album}) {
        identity += '\x1f';
        identity += part->value_or("");
    }
    // Milliseconds become microseconds, 180000 to 180000000. For a decoded message kLongestMs
    // bounds the factor, so the product cannot overflow.
    const std::optional<std::int64_t> length
        = message.durationMs ? std::optional<std::int64_t>(*message.durationMs * 1000) : std::nullopt;
    // The values go in by position and several neighbours have the same type, so two swapped ones
    // would still compile.
    return track::NowPlayingTrack {std::move(identity), message.title,
        message.streamTitle ? std::nullopt : message.title, message.artist, message.album, message.streamTitle,
        std::nullopt, std::nullopt, length};
}

// The wall clock, not a monotonic one: the leader's time is compared on other machines, and a
// monotonic clock's zero means nothing there.
std::int64_t wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace platform::mqtt
