// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/MqttLeader.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include "platform/PlayerNames.h"
#include "platform/io/BoundedImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace platform::mqtt {

namespace {

// A missing key gives no text, which is not the same as a key holding an empty string:
// onNotification counts a present field towards hasTrack even when its text is empty. Values of
// other types than string go through textForm.
Text textOf(const platform::UserInfo& info, const char* key)
{
    const auto found = info.find(key);
    if (found == info.end())
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second))
        return *text;
    return platform::textForm(found->second);
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace

// The result either fits in mostBytes or is empty, and the leader treats empty as no artwork. With
// the default limit of 800 pixels, a 1600 by 1000 cover becomes 800 by 500 before its first
// encoding; a picture already within the limit is not enlarged.
QByteArray boundedArtwork(const platform::Bytes& raw, int mostPixels, std::int64_t mostBytes)
{
    QImage image = platform::io::decodeBoundedImage(raw);
    if (image.isNull())
        return {};
    if (image.width() > mostPixels || image.height() > mostPixels)
        image = image.scaled(mostPixels, mostPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Chosen once, before the loop: JPEG cannot store transparency, so a picture with an alpha
    // channel stays PNG through all passes.
    const bool transparent = image.hasAlphaChannel();
    // Smaller until it fits: first the quality, then the size (a PNG only gets smaller by size).
    int quality = 85;
    // A JPEG is tried at quality 85, 65 and 45, then stays at 45 while each further pass takes a
    // quarter off both sides: 800, 600, 450 and so on. The loop ends when the bytes fit or a side
    // has dropped below 16 pixels; if they are still too many then, the result is empty.
    for (;;) {
        QByteArray bytes = encoded(image, transparent ? "PNG" : "JPEG", transparent ? -1 : quality);
        if (bytes.size() <= mostBytes || image.width() < 16 || image.height() < 16)
            return bytes.size() <= mostBytes ? bytes : QByteArray {};
        if (!transparent && quality > 45)
            quality -= 20;
        else
            image = image.scaled(
                image.width() * 3 / 4, image.height() * 3 / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

// Characters of the base other than letters and digits become underscores, so "home/den" gives
// "homeassistant/sensor/ravezavo_home_den/config"; a slash left in would add a topic level. The
// cast is needed because isalnum is undefined for negative char values.
std::string homeAssistantConfigTopic(const Topics& topics)
{
    std::string id = "ravezavo_";
    for (const char c : topics.base)
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return "homeassistant/sensor/" + id + "/config";
}

QByteArray homeAssistantConfig(const Topics& topics)
{
    const std::string configTopic = homeAssistantConfigTopic(topics);
    // Cuts the id back out of the topic: 21 is the length of "homeassistant/sensor/" and 7 that of
    // "/config". These numbers must change together with homeAssistantConfigTopic, here and in
    // homeAssistantControls.
    const QString id = QString::fromStdString(configTopic.substr(21, configTopic.size() - 21 - 7));
    const QString room = QString::fromStdString(topics.base);
    const QJsonObject config {
        {QStringLiteral("name"), QStringLiteral("Now playing")},
        {QStringLiteral("unique_id"), id},
        {QStringLiteral("icon"), QStringLiteral("mdi:music")},
        {QStringLiteral("state_topic"), QString::fromStdString(topics.track())},
        // Home Assistant keeps at most 255 characters of a state; the attributes carry the whole message.
        {QStringLiteral("value_template"),
            QStringLiteral("{{ ((value_json.stream_title or value_json.title or '')[:255]) if value_json.track "
                           "else 'idle' }}")},
        {QStringLiteral("json_attributes_topic"), QString::fromStdString(topics.track())},
        {QStringLiteral("availability_topic"), QString::fromStdString(topics.status())},
        {QStringLiteral("payload_available"), QLatin1String(kOnline)},
        {QStringLiteral("payload_not_available"), QLatin1String(kOffline)},
        {QStringLiteral("device"),
            QJsonObject {{QStringLiteral("identifiers"), QJsonArray {id}},
                {QStringLiteral("name"), QStringLiteral("ravezavo ") + room},
                {QStringLiteral("model"), QStringLiteral("ravezavo")}}},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

MqttLeader::MqttLeader(LeaderOptions options, std::shared_ptr<platform::NotificationCenter> center,
    std::shared_ptr<platform::PlayerScripting> scripting, RateOf rateOf, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , center_(std::move(center))
    , scripting_(std::move(scripting))
    , rateOf_(std::move(rateOf))
{
    encoder_.setMaxThreadCount(1);
    // A copy is adjusted, and the will, goodbye and subscriptions the caller may have put in the
    // options are overridden.
    ConnectionOptions connection = options_.connection;
    // Will and goodbye carry the same payload to the same topic, so the room reads as offline
    // whether the connection breaks or is closed in order. onConnected sets it back to online.
    connection.willTopic = options_.topics.status();
    connection.willPayload = kOffline;
    connection.goodbyeTopic = connection.willTopic;
    connection.goodbyePayload = kOffline;
    connection.subscriptions.clear();
    MqttConnection::MessageHandler onMessage;
    // Without a handler there is no subscription and no message callback, so onCommand below runs
    // only when options_.onCommand can be called.
    if (options_.onCommand) {
        connection.subscriptions = {options_.topics.command()};
        connection.eventTopics = {options_.topics.command()};
        connection.payloadLimit = [](std::string_view) -> std::int64_t { return kMostCommandBytes; };
        onMessage = [this](const std::string&, const QByteArray& payload) { onCommand(payload); };
    }
    connection_ = std::make_unique<MqttConnection>(
        std::move(connection), std::move(onMessage), [this] { onConnected(); }, this);

    // The notifications are what the display shows; the leader taps them beside the system's own observer.
    center_->addObserver(this, platform::kSpotifyNotification, [this](const platform::Notification& notification) {
        onNotification(TrackMessage::Player::spotify, notification);
    });
    center_->addObserver(this, platform::kOtherPlayerNotification, [this](const platform::Notification& notification) {
        onNotification(TrackMessage::Player::other, notification);
    });
    positionCheck_.setInterval(options_.positionCheckMs);
    connect(&positionCheck_, &QTimer::timeout, this, &MqttLeader::checkPosition);
    positionCheck_.start();
}

MqttLeader::~MqttLeader()
{
    // Both observers were added under this pointer and their callbacks capture it, so they have to
    // go before the members they use.
    center_->removeObserver(this);
}

// Builds the whole message anew from the notification, then reads position and artwork through the
// scripting. Either the track goes out at once, or it stays in current_ until artworkEncoded
// publishes it.
void MqttLeader::onNotification(TrackMessage::Player player, const platform::Notification& notification)
{
    namespace keys = platform::userinfo;
    static const platform::UserInfo none;
    const platform::UserInfo& info = notification.userInfo ? *notification.userInfo : none;
    TrackMessage message;
    message.player = player;
    message.title = textOf(info, keys::kName);
    message.artist = textOf(info, keys::kArtist);
    message.album = textOf(info, keys::kAlbum);
    message.streamTitle = textOf(info, keys::kStreamTitle);
    const char* lengthKey = player == TrackMessage::Player::spotify ? keys::kDuration : keys::kTotalTime;
    if (const auto found = info.find(lengthKey); found != info.end())
        message.durationMs = platform::longLongValue(found->second);
    message.hasTrack = message.title || message.artist || message.album || message.streamTitle || message.durationMs;
    const Text state = textOf(info, keys::kPlayerState);
    // A missing or unknown state counts as stopped.
    message.state = state == keys::kPlaying ? TrackMessage::State::playing
        : state == keys::kPaused            ? TrackMessage::State::paused
                                            : TrackMessage::State::stopped;
    anchorPosition(message);

    // The artwork the system reads for this notification, re-encoded only when it is another picture.
    const platform::PlayerProxy proxy(scripting_->playerWithBundleIdentifier(identityOf(player)));
    std::optional<platform::Bytes> raw;
    if (const auto artworks = proxy.currentTrack().artworks(); !artworks.empty())
        raw = artworks.back().rawData();
    // The hash is of the source bytes, not of the encoded ones, so an unchanged cover is
    // recognised without decoding it. No artwork gives an empty hash, which is also the starting
    // value: a first track without a cover starts no encoding.
    const QByteArray sourceHash = raw
        ? QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(raw->data()), qsizetype(raw->size())), QCryptographicHash::Md5)
        : QByteArray();
    if (sourceHash != artworkSourceHash_) {
        artworkSourceHash_ = sourceHash;
        encodeArtwork(std::move(raw));
    }
    // This comes after encodeArtwork, which has already set encodingArtwork_ if the cover changed.
    // A further notification during the encoding replaces current_ too, so only the latest one is
    // published when the cover is ready.
    current_ = std::move(message);
    // The track message names its artwork: while a new one is being encoded, the message waits for it.
    if (!encodingArtwork_) {
        current_.artworkId = artworkId();
        publishTrack();
    }
}

std::optional<std::string> MqttLeader::artworkId() const
{
    return artwork_.isEmpty() ? std::nullopt : std::optional<std::string>(artworkIdOf(artwork_));
}

void MqttLeader::encodeArtwork(std::optional<platform::Bytes> raw)
{
    // The new number makes the result of an earlier job stale; artworkEncoded drops it. A track
    // without artwork takes the same path with no bytes, so that it also supersedes a cover still
    // being encoded.
    const auto generation = ++artworkGeneration_;
    encodingArtwork_ = true;
    // Decoding and scaling a large cover takes a while: off the GUI thread, the result handed back to it.
    QPointer<MqttLeader> self(this);
    encoder_.start([self, generation, raw = std::move(raw), mostPixels = options_.artworkMostPixels,
                       mostBytes = options_.artworkMostBytes] {
        QByteArray encoded = raw ? boundedArtwork(*raw, mostPixels, mostBytes) : QByteArray();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, encoded = std::move(encoded)] {
                if (self)
                    self->artworkEncoded(generation, encoded);
            },
            Qt::QueuedConnection);
    });
}

void MqttLeader::artworkEncoded(std::uint64_t generation, const QByteArray& encoded)
{
    // The flag stays set on this return, since the newer job is still to report and will publish
    // the track.
    if (generation != artworkGeneration_)
        return; // another cover came meanwhile
    encodingArtwork_ = false;
    artwork_ = encoded;
    // Before the track message, so that a follower has it when the track names it. An empty retained message
    // clears the broker's: a track without artwork shows none.
    connection_->publish(options_.topics.artwork(), artwork_, true);
    current_.artworkId = artworkId();
    publishTrack();
}

// Position and wall clock are read one after the other, because together they form the anchor from
// which positionAt works out later positions. A negative or NaN position becomes 0, and a rate
// that is not finite and positive becomes 1.
void MqttLeader::anchorPosition(TrackMessage& message) const
{
    const platform::PlayerProxy proxy(scripting_->playerWithBundleIdentifier(identityOf(message.player)));
    message.positionSeconds = std::max(0.0, proxy.realPlayerPosition());
    message.positionTimeMs = options_.wallClock();
    const double rate = rateOf_ ? rateOf_(identityOf(message.player)) : 1.0;
    message.rate = std::isfinite(rate) && rate > 0 ? rate : 1.0;
}

void MqttLeader::checkPosition()
{
    // While a cover is being encoded, current_ has not been published yet, so there is no sent
    // message to compare with.
    if (!current_.hasTrack || encodingArtwork_)
        return;
    TrackMessage moved = current_;
    anchorPosition(moved);
    // Say the last message had 10 s at rate 1 while playing: two seconds later 12 s is expected.
    // With the default slack a reading of 12.03 s is let pass, and one of 12.5 s is published as a
    // seek.
    const double expected = current_.positionAt(moved.positionTimeMs);
    // On this return current_ keeps the published anchor. Storing the new reading here would hide
    // a slow drift, as each small step would be measured from the one before. A changed rate is
    // published even if the position still agrees.
    if (std::abs(moved.positionSeconds - expected) <= options_.positionSlackSeconds && moved.rate == current_.rate)
        return;
    current_ = std::move(moved);
    publishTrack();
}

void MqttLeader::publishTrack()
{
    ++tracksPublished_;
    connection_->publish(options_.topics.track(), encodeTrack(current_), true);
}

void MqttLeader::publishLyrics(const LyricsMessage& lyrics)
{
    // Equal lyrics are not sent twice; the stored copy is what onConnected sends again.
    if (lyrics_ == lyrics)
        return;
    lyrics_ = lyrics;
    connection_->publish(options_.topics.lyrics(), encodeLyrics(lyrics), true);
}

void MqttLeader::onConnected()
{
    // A broker that restarted may have lost every retained message: all of the state goes out again.
    connection_->publish(options_.topics.status(), kOnline, true);
    if (options_.homeAssistant) {
        connection_->publish(homeAssistantConfigTopic(options_.topics), homeAssistantConfig(options_.topics), true);
        // The buttons and the scene select write to the command topic, which is only read when
        // there is a handler.
        if (options_.onCommand)
            for (const auto& [topic, config] : homeAssistantControls(options_.topics, options_.scenes))
                connection_->publish(topic, config, true);
    }
    if (lyrics_)
        connection_->publish(options_.topics.lyrics(), encodeLyrics(*lyrics_), true);
    // Checked after the status and the lyrics, which do not depend on the cover. Publishing now
    // would pair the new track with the previous artwork.
    if (encodingArtwork_)
        return; // the artwork and the track follow when the cover is encoded
    connection_->publish(options_.topics.artwork(), artwork_, true);
    // The stored anchor may be from long before the connection, so the position is read afresh.
    // With no track, the message goes out as it is and replaces whatever track the broker still
    // retains.
    if (current_.hasTrack)
        anchorPosition(current_);
    publishTrack();
}

void MqttLeader::onCommand(const QByteArray& payload)
{
    // Refusals are counted and logged in commandFrom; a refused payload ends here.
    const auto command = commandFrom(options_.topics.command(), payload, commandsRejected_);
    if (!command)
        return;
    options_.onCommand(*command);
}

} // namespace platform::mqtt
