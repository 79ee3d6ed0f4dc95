// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/Metadata.h"
#include "platform/mpris/MprisLogging.h"

#include "platform/track/PositionClock.h"
#include "platform/track/TrackText.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QUrl>

#include <cmath>
#include <limits>

namespace platform::mpris {

namespace {

const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

void wrongType(const QString& player, const char* key, const QVariant& value)
{
    qCDebug(lcMpris) << player << "sent" << key << "as" << value.metaType().name() << "- skipped";
}

// An artUrl may be a data: URL holding the whole cover: up to 3 MB of picture in base64, which every cover a
// player embeds fits. A longer one is dropped whole (a cut one is no picture) before anything copies it: each
// copy, conversion and comparison of 20 MB costs the GUI thread tens of milliseconds.
constexpr qsizetype kLongestArtUrl = 4 * 1024 * 1024;
constexpr qsizetype kMostArtists = 32;

Text readString(
    const QVariant& value, const QString& player, const char* key, qsizetype longest = track::kLongestUnshownText)
{
    if (value.metaType().id() == QMetaType::QString)
        return track::cappedTo(value.toString(), longest, player, key).toStdString();
    wrongType(player, key, value);
    return std::nullopt;
}

// A text the display shows: cut to length, and without mark floods.
Text readShownString(const QVariant& value, const QString& player, const char* key)
{
    if (value.metaType().id() == QMetaType::QString)
        return track::cappedText(value.toString(), player, key).toStdString();
    wrongType(player, key, value);
    return std::nullopt;
}

// Lengths beyond this are no track anyone plays: treated as unknown, like a missing one.
std::optional<std::int64_t> saneMicroseconds(std::optional<std::int64_t> value)
{
    if (!value || *value < 0 || *value > track::kLongestMicroseconds)
        return std::nullopt;
    return value;
}

// Whole numbers of every width the bus has, and doubles (some players send the length as one). Doubles are
// truncated toward zero; values outside int64 are not numbers we can use.
std::optional<std::int64_t> readInteger(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return static_cast<std::int64_t>(value.toULongLong());
    case QMetaType::ULongLong: {
        const auto unsignedValue = value.toULongLong();
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    case QMetaType::Double: {
        const double real = value.toDouble();
        if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(real);
    }
    default:
        return std::nullopt;
    }
}

// xesam:asText within kLyricsTextBytes: a longer text is cut at the last line break that fits (whole lines
// only, so an LRC line is never cut in the middle of its text).
Text readLyricsText(const QVariant& value, const QString& player)
{
    // Not cut to the other texts' length, which would end it mid-line: one unit more than fits, so that a
    // longer text is always more bytes than the cap and is cut below at a line break.
    Text text = readString(value, player, "xesam:asText", track::kLyricsTextBytes + 1);
    if (!text || text->size() <= static_cast<std::size_t>(track::kLyricsTextBytes))
        return text;
    qCDebug(lcMpris) << player << "sent" << text->size() << "bytes of xesam:asText - cut to" << track::kLyricsTextBytes;
    const auto lastBreak = text->rfind('\n', static_cast<std::size_t>(track::kLyricsTextBytes));
    text->resize(lastBreak == std::string::npos ? 0 : lastBreak);
    return text;
}

} // namespace

QVariant unwrapDBusValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return unwrapDBusValue(qvariant_cast<QDBusVariant>(value).variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(value);
        const QString signature = argument.currentSignature();
        if (signature == QLatin1String("a{sv}"))
            return qdbus_cast<QVariantMap>(argument);
        if (signature == QLatin1String("as"))
            return qdbus_cast<QStringList>(argument);
        if (signature == QLatin1String("o"))
            return QVariant::fromValue(qdbus_cast<QDBusObjectPath>(argument));
    }
    return value;
}

bool TrackMetadata::hasTrack() const
{
    const auto shown = [](const Text& text) { return text && !text->empty(); };
    return shown(title) || shown(artist) || shown(album) || shown(url);
}

std::optional<std::int64_t> TrackMetadata::shownLengthMicroseconds() const
{
    return liveStream ? std::nullopt : lengthMicroseconds;
}

Text TrackMetadata::streamTitle() const
{
    if (nowPlaying && !nowPlaying->empty())
        return nowPlaying;
    // Players without a key of their own for radio (mpv, browsers) put the stream's "Artist - Title" in
    // xesam:title, with no artist and no length, and the stream's address in xesam:url.
    if (!url || shownLengthMicroseconds().value_or(0) > 0 || (artist && !artist->empty()) || !title)
        return std::nullopt;
    const QUrl address(QString::fromStdString(*url));
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("file") || scheme.isEmpty())
        return std::nullopt;
    if (title->find(" - ") == std::string::npos)
        return std::nullopt;
    return title;
}

std::string TrackMetadata::trackKey() const
{
    if (trackId)
        return "id:" + *trackId;
    std::string key = "meta:";
    for (const Text* part : {&title, &artist, &album, &url}) {
        key += part->value_or("");
        key += '\x1f';
    }
    return key;
}

TrackMetadata decodeMetadata(const QVariant& metadata, const QString& player)
{
    TrackMetadata track;
    const QVariant opened = unwrapDBusValue(metadata);
    if (opened.metaType().id() != QMetaType::QVariantMap) {
        if (opened.isValid())
            wrongType(player, "Metadata", opened);
        return track;
    }
    const QVariantMap map = opened.toMap();
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        const QString& key = entry.key();
        const QVariant value = unwrapDBusValue(entry.value());
        if (key == QLatin1String("mpris:trackid")) {
            // MPRIS2 asks for an object path; several players send a plain string.
            QString id;
            if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
                id = qvariant_cast<QDBusObjectPath>(value).path();
            else if (value.metaType().id() == QMetaType::QString)
                id = value.toString();
            else {
                wrongType(player, "mpris:trackid", value);
                continue;
            }
            if (!id.isEmpty() && id != kNoTrack)
                track.trackId = track::cappedTo(id, track::kLongestUnshownText, player, "mpris:trackid").toStdString();
        } else if (key == QLatin1String("xesam:title")) {
            track.title = readShownString(value, player, "xesam:title");
        } else if (key == QLatin1String("xesam:artist")) {
            QStringList artists;
            if (value.metaType().id() == QMetaType::QStringList)
                artists = value.toStringList();
            else if (value.metaType().id() == QMetaType::QString) // MPRIS2 asks for a list
                artists = QStringList {value.toString()};
            else {
                wrongType(player, "xesam:artist", value);
                continue;
            }
            artists.removeAll(QString());
            if (artists.size() > kMostArtists) {
                qCDebug(lcMpris) << player << "sent" << artists.size() << "artists - kept" << kMostArtists;
                artists.resize(kMostArtists);
            }
            for (QString& artist : artists)
                artist = track::cappedText(artist, player, "xesam:artist");
            if (!artists.isEmpty())
                track.artist
                    = track::cappedTo(artists.join(QStringLiteral(", ")), track::kLongestText, player, "xesam:artist")
                          .toStdString();
        } else if (key == QLatin1String("xesam:album")) {
            track.album = readShownString(value, player, "xesam:album");
        } else if (key == QLatin1String("mpris:artUrl")) {
            if (value.metaType().id() == QMetaType::QString && value.toString().size() > kLongestArtUrl) {
                qCDebug(lcMpris) << player << "sent an artUrl of" << value.toString().size()
                                 << "characters, more than a cover may take - no artwork";
                continue;
            }
            track.artUrl = readString(value, player, "mpris:artUrl", kLongestArtUrl);
        } else if (key == QLatin1String("xesam:url")) {
            track.url = readString(value, player, "xesam:url");
        } else if (key == QLatin1String("mpris:length")) {
            const auto length = readInteger(value);
            if (!length)
                wrongType(player, "mpris:length", value);
            else // some players send -1 for "unknown"
                track.lengthMicroseconds = saneMicroseconds(length);
        } else if (key == QLatin1String("vlc:nowplaying") || key == QLatin1String("rhythmbox:streamTitle")) {
            track.nowPlaying = readShownString(value, player, "stream title");
        } else if (key == QLatin1String("xesam:asText")) {
            track.lyricsText = readLyricsText(value, player);
        }
    }
    return track;
}

void PlayerProperties::update(PlayerProperties later)
{
    if (later.metadata) {
        metadata = std::move(later.metadata);
        position.reset();
    }
    if (later.status)
        status = later.status;
    if (later.rate)
        rate = later.rate;
    if (later.position)
        position = later.position;
    if (later.canControl)
        canControl = later.canControl;
}

PlayerProperties decodeProperties(const QVariantMap& properties, const QString& player)
{
    PlayerProperties decoded;
    if (const auto found = properties.constFind(QStringLiteral("Metadata")); found != properties.cend())
        decoded.metadata = decodeMetadata(found.value(), player);
    if (const auto found = properties.constFind(QStringLiteral("PlaybackStatus")); found != properties.cend())
        decoded.status = decodePlaybackStatus(found.value(), player);
    if (const auto found = properties.constFind(QStringLiteral("Rate")); found != properties.cend())
        decoded.rate = decodeRate(found.value(), player);
    if (const auto found = properties.constFind(QStringLiteral("Position")); found != properties.cend())
        decoded.position = decodeMicroseconds(found.value(), player, "Position");
    // CanControl: false says the player takes no commands at all (MPRIS2 lets it say so); anything but a
    // boolean leaves it as it was.
    if (const auto found = properties.constFind(QStringLiteral("CanControl"));
        found != properties.cend() && found.value().metaType() == QMetaType::fromType<bool>())
        decoded.canControl = found.value().toBool();
    return decoded;
}

std::optional<PropertiesChange> readPropertiesChanged(const QDBusMessage& message, const QString& player)
{
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("org.mpris.MediaPlayer2.Player"))
        return std::nullopt;
    const QVariant changed = unwrapDBusValue(arguments.at(1));
    if (changed.metaType().id() != QMetaType::QVariantMap) {
        qCDebug(lcMpris) << player << "sent PropertiesChanged without a dictionary - skipped";
        return std::nullopt;
    }
    PropertiesChange change {decodeProperties(changed.toMap(), player)};
    if (arguments.size() >= 3) {
        const QStringList invalidated = unwrapDBusValue(arguments.at(2)).toStringList();
        change.invalidatesAll = invalidated.contains(QStringLiteral("Metadata"))
            || invalidated.contains(QStringLiteral("PlaybackStatus"));
    }
    return change;
}

std::optional<std::int64_t> readSeeked(const QDBusMessage& message, const QString& player)
{
    if (message.arguments().isEmpty())
        return std::nullopt;
    return decodeMicroseconds(message.arguments().constFirst(), player, "Seeked");
}

PlaybackStatus decodePlaybackStatus(const QVariant& value, const QString& player)
{
    const QVariant opened = unwrapDBusValue(value);
    if (opened.metaType().id() != QMetaType::QString) {
        wrongType(player, "PlaybackStatus", opened);
        return PlaybackStatus::stopped;
    }
    const QString status = opened.toString();
    if (status == QLatin1String("Playing"))
        return PlaybackStatus::playing;
    if (status == QLatin1String("Paused"))
        return PlaybackStatus::paused;
    if (status != QLatin1String("Stopped"))
        qCDebug(lcMpris) << player << "sent PlaybackStatus" << status << "- counted as stopped";
    return PlaybackStatus::stopped;
}

std::optional<std::int64_t> decodeMicroseconds(const QVariant& value, const QString& player, const char* what)
{
    const QVariant opened = unwrapDBusValue(value);
    const auto microseconds = readInteger(opened);
    if (!microseconds) {
        wrongType(player, what, opened);
        return std::nullopt;
    }
    if (!saneMicroseconds(microseconds)) {
        qCDebug(lcMpris) << player << "sent" << what << *microseconds << "out of range - skipped";
        return std::nullopt;
    }
    return microseconds;
}

std::optional<double> decodeRate(const QVariant& value, const QString& player)
{
    const QVariant opened = unwrapDBusValue(value);
    double rate = 0;
    if (opened.metaType().id() == QMetaType::Double)
        rate = opened.toDouble();
    else if (const auto whole = readInteger(opened))
        rate = static_cast<double>(*whole);
    else {
        wrongType(player, "Rate", opened);
        return std::nullopt;
    }
    if (!std::isfinite(rate) || rate <= 0) {
        qCDebug(lcMpris) << player << "sent Rate" << rate << "- skipped";
        return std::nullopt;
    }
    return rate;
}

} // namespace platform::mpris
