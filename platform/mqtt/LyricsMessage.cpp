// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/LyricsMessage.h"

#include "platform/track/TrackText.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace platform::mqtt {

namespace {

// Written by encodeLyrics as "v" and passed to versionedObject by decodeLyrics, so both directions
// share one number.
constexpr int kVersion = 1;

QJsonValue textValue(const Text& text)
{
    // An absent text becomes JSON null, not "", so that decodeLyrics can restore the difference.
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

} // namespace

bool LyricsMessage::belongsTo(const TrackMessage& message) const
{
    // An absent field equals only an absent one, not an empty text. Without a track the answer is
    // false, even if all three fields are absent on both sides.
    return message.hasTrack && title == message.title && artist == message.artist && album == message.album;
}

QByteArray encodeLyrics(const LyricsMessage& message)
{
    const QJsonObject object {
        {QStringLiteral("v"), kVersion},
        {QStringLiteral("title"), textValue(message.title)},
        {QStringLiteral("artist"), textValue(message.artist)},
        {QStringLiteral("album"), textValue(message.album)},
        {QStringLiteral("synced"), message.synced},
        {QStringLiteral("lyrics"), QString::fromStdString(message.lyrics)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DecodedLyrics decodeLyrics(const QByteArray& payload)
{
    std::string error;
    const auto parsed = versionedObject(payload, kMostLyricsBytes, kVersion, error);
    if (!parsed)
        return {std::nullopt, error};
    const QJsonObject& object = *parsed;
    LyricsMessage message;
    // Each key is paired with the field it fills. A missing or null value leaves the field absent,
    // while a number, for example, rejects the whole message.
    for (auto [key, field] : {std::pair {"title", &message.title}, std::pair {"artist", &message.artist},
             std::pair {"album", &message.album}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            *field = platform::track::cappedText(value.toString(), QStringLiteral("the broker"), key).toStdString();
        else if (!value.isNull() && !value.isUndefined())
            return {std::nullopt, std::string(key) + " is not a text"};
    }
    const QJsonValue synced = object.value(QStringLiteral("synced"));
    // A missing key is not a bool either, so synced is required, and so is lyrics below, unlike
    // the three texts above.
    if (!synced.isBool())
        return {std::nullopt, "synced is not true or false"};
    message.synced = synced.toBool();
    const QJsonValue lyrics = object.value(QStringLiteral("lyrics"));
    if (!lyrics.isString())
        return {std::nullopt, "lyrics is not a text"};
    message.lyrics = lyrics.toString().toStdString();
    // Measured on the UTF-8 text, where one character can take several bytes. Lyrics of exactly
    // the limit pass; longer ones are refused rather than cut, unlike the title, artist and album,
    // which go through cappedText.
    if (message.lyrics.size() > static_cast<std::size_t>(platform::track::kLyricsTextBytes))
        return {std::nullopt, "lyrics longer than " + std::to_string(platform::track::kLyricsTextBytes) + " bytes"};
    // Success carries the message and an empty error; each failure above carries no message and a
    // reason.
    return {std::move(message), {}};
}

} // namespace platform::mqtt
