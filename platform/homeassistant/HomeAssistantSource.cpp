// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/homeassistant/HomeAssistantSource.h"

#include "platform/LogLine.h"
#include "platform/io/LimitedReply.h"
#include "platform/mqtt/TrackMessage.h"

#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/PlayerNames.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>
#include <cstdlib>

namespace platform::homeassistant {

namespace {

// A position that moved by more than this from where the clock had it is a seek (activity for the chooser).
constexpr std::int64_t kSeekMicroseconds = 1'500'000;

// One to 200 lower-case letters, digits or underscores: "living_room" passes, "Living Room" does
// not. The name becomes part of ids and log lines.
bool validName(std::string_view name)
{
    return !name.empty() && name.size() <= 200 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// An address as a log line may show it: never its query, where Home Assistant puts the picture's token.
std::string shownAddress(const QUrl& url)
{
    return platform::quotedForLog(
        url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).left(200).toStdString());
}

} // namespace

// Gives the address to fetch a picture from, or an empty one when it is not on the server named by
// base. Scheme, host and port must all agree.
QUrl HomeAssistantSource::coverUrl(const QString& base, const std::string& picture)
{
    if (base.isEmpty() || picture.empty())
        return {};
    const QUrl server(base, QUrl::StrictMode);
    const QUrl named(QString::fromStdString(picture), QUrl::StrictMode);
    if (!server.isValid() || !named.isValid())
        return {};
    // Home Assistant names its proxy by a path on itself (/api/media_player_proxy/...); an integration whose
    // pictures are reachable elsewhere names a whole address, taken only when it is the same server.
    QUrl target;
    // A path like "/api/x" is resolved against the server. One that starts with "//" names a host
    // of its own; it goes to the other branch and fails there for want of a scheme.
    if (named.isRelative() && picture.front() == '/' && picture.rfind("//", 0) != 0)
        target = server.resolved(named);
    else
        target = named;
    // The scheme's usual port stands in for a missing one on both sides, so an address with :443
    // matches one without it under https.
    const QString scheme = target.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || scheme != server.scheme().toLower()
        || target.host().compare(server.host(), Qt::CaseInsensitive) != 0
        || target.port(scheme == QLatin1String("https") ? 443 : 80)
            != server.port(scheme == QLatin1String("https") ? 443 : 80)
        || !target.userInfo().isEmpty())
        return {};
    return target;
}

HomeAssistantSource::HomeAssistantSource(SourceOptions options, std::shared_ptr<player::PlayerRegistry> registry,
    QPointer<player::PlayerPresenter> presenter, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , registry_(std::move(registry))
    , presenter_(std::move(presenter))
{
    // A clock given in the options is kept, which lets a caller set the time.
    if (!options_.wallClockMs)
        options_.wallClockMs = platform::mqtt::wallClockMs;
    // A copy is changed, so options_ keeps what the caller gave. This source only reads from the
    // broker and announces nothing about itself.
    platform::mqtt::ConnectionOptions connection = options_.connection;
    connection.willTopic.clear();
    connection.goodbyeTopic.clear();
    // Only the parts the display reads: an entity's other attributes (a source list, a group) never arrive.
    connection.subscriptions.clear();
    std::vector<std::string> names;
    for (const auto& entity : options_.entities)
        names.push_back(entity.substr(entity.find('.') + 1));
    if (names.empty())
        names.push_back("+");
    for (const auto& name : names)
        for (const char* part : kPartNames)
            connection.subscriptions.push_back(options_.baseTopic + "/media_player/" + name + "/" + part);
    if (!options_.statusTopic.empty())
        connection.subscriptions.push_back(options_.statusTopic);
    connection.payloadLimit = [](std::string_view) -> std::int64_t { return kMostPartBytes; };
    connection_ = std::make_unique<platform::mqtt::MqttConnection>(
        std::move(connection),
        [this](const std::string& topic, const QByteArray& payload) { onMessage(topic, payload); }, nullptr, this);
}

// The registry is shared and may live on, so the models added to it are taken out here. The
// presenter is told once, after all of them are gone.
HomeAssistantSource::~HomeAssistantSource()
{
    bool removed = false;
    for (auto& [name, entity] : entities_)
        if (entity->registered) {
            registry_->remove(entity->model.get());
            removed = true;
        }
    if (removed && presenter_)
        presenter_->changed();
}

// Shares the live model, which goes on changing with later messages; null for an entity not heard
// of yet.
std::shared_ptr<const player::PlayerModel> HomeAssistantSource::model(const std::string& entity) const
{
    const auto found = entities_.find(entity);
    return found == entities_.end() ? nullptr : found->second->model;
}

std::vector<std::pair<std::string, EntityState>> HomeAssistantSource::entities() const
{
    std::vector<std::pair<std::string, EntityState>> all;
    for (const auto& [id, entity] : entities_)
        all.emplace_back(id, entity->state);
    return all;
}

// Finds the entity or makes it on its first message. Null means that the message is to be ignored:
// the entity is not among those asked for, or there are too many.
HomeAssistantSource::Entity* HomeAssistantSource::entityFor(const std::string& name)
{
    const std::string id = "media_player." + name;
    if (const auto found = entities_.find(id); found != entities_.end())
        return found->second.get();
    if (!options_.entities.empty()
        && std::find(options_.entities.begin(), options_.entities.end(), id) == options_.entities.end())
        return nullptr;
    // Entities already known were returned above, so at the limit they go on being updated and
    // only new ones are turned away. The warning is given once.
    if (static_cast<int>(entities_.size()) >= options_.mostEntities) {
        if (!saidTooMany_)
            platform::logs::homeAssistant.warning("home-assistant: more than " + std::to_string(options_.mostEntities)
                + " media players on the broker; the others are not shown (name them in home-assistant-entities)");
        saidTooMany_ = true;
        return nullptr;
    }
    auto entity = std::make_unique<Entity>();
    entity->id = id;
    player::PlayerModel& model = *entity->model;
    model.id = "home-assistant:" + id;
    model.identity = platform::kOtherPlayerIdentity;
    model.displayName = id;
    // Milliseconds become nanoseconds. The clock is captured by copy and not through this, as the
    // model can be held by others after the source is gone.
    model.now = [clock = options_.wallClockMs] { return clock() * 1'000'000; };
    model.awaitingArtwork = [fetching = entity->fetching] { return *fetching; };
    entity->stale = std::make_unique<QTimer>();
    entity->stale->setSingleShot(true);
    entity->stale->setInterval(options_.staleAfterMs);
    Entity* raw = entity.get();
    // The raw pointer stays good while the map grows, since the map holds the entities by
    // unique_ptr; the timer goes with its entity.
    connect(entity->stale.get(), &QTimer::timeout, this, [this, raw] { dropStale(*raw); });
    entities_.emplace(id, std::move(entity));
    return raw;
}

// Payloads other than "online" and "offline" are ignored, and so are repeats: only a change is
// logged.
void HomeAssistantSource::onStatus(const QByteArray& payload)
{
    const bool offline = payload.trimmed() == "offline";
    if (offline == homeAssistantOffline_ || (!offline && payload.trimmed() != "online"))
        return;
    homeAssistantOffline_ = offline;
    platform::logs::homeAssistant.notice(offline
            ? "home-assistant: Home Assistant went offline; its media players are not shown until it is back"
            : "home-assistant: Home Assistant is back");
    // Whether an entity is shown depends on the flag. Its state is kept meanwhile, so it can come
    // back without new messages.
    for (auto& [id, entity] : entities_)
        fill(*entity);
}

void HomeAssistantSource::onMessage(const std::string& topic, const QByteArray& payload)
{
    if (topic == options_.statusTopic)
        return onStatus(payload);
    const std::string prefix = options_.baseTopic + "/media_player/";
    if (topic.rfind(prefix, 0) != 0)
        return;
    // For "ha/media_player/kitchen/state" the rest is "kitchen/state", which splits into the name
    // "kitchen" and the part "state". A topic without a second slash has no part and is ignored.
    const std::string rest = topic.substr(prefix.size());
    const auto slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    const auto part = slash == std::string::npos ? std::nullopt : partNamed(rest.substr(slash + 1));
    if (!part || !validName(name))
        return;
    Entity* entity = entityFor(name);
    if (!entity)
        return;
    // Counts refused messages too. describeEntities watches this number to see when the retained
    // messages have stopped coming.
    ++messagesTaken_;
    // An empty retained message is how a broker's retained value is cleared.
    if (payload.isEmpty()) {
        clearPart(entity->state, *part);
    } else if (const auto error = applyPart(entity->state, *part, payload, QString::fromStdString(entity->id))) {
        // A refused part leaves the entity as it was, and it is not noted as sent, so dropStale
        // may still clear the old value.
        ++messagesRejected_;
        platform::logs::homeAssistant.warning("home-assistant: ignored a message on " + platform::quotedForLog(topic)
            + ": " + *error + "; what is shown stays");
        return;
    }
    // A state message opens a new round: the parts that follow are collected until the timer runs
    // out and dropStale clears the others. Another state message restarts the timer.
    if (*part == Part::state) {
        entity->sentSinceState.clear();
        entity->stale->start();
    } else {
        entity->sentSinceState.insert(*part);
    }
    fill(*entity);
}

// Clears what was left over from an earlier track. If a title and an artist followed the last
// state message but no album, the album still held is the old track's and goes.
void HomeAssistantSource::dropStale(Entity& entity)
{
    // A state message alone (the attributes' topics cleared, or none published) proves nothing.
    if (entity.sentSinceState.empty())
        return;
    const EntityState before = entity.state;
    // Starts at 1, so the part with index 0 is never cleared here.
    for (std::size_t i = 1; i < std::size(kPartNames); ++i)
        if (!entity.sentSinceState.count(Part(i)))
            clearPart(entity.state, Part(i));
    if (entity.state != before)
        fill(entity);
}

// Rebuilds the model from the entity's whole state, whichever part has changed, and then compares
// it with what it was before to find activity. The order matters: the clock takes its length from
// the new track, updateCover needs the track, and activity is judged before the entity is
// registered.
void HomeAssistantSource::fill(Entity& entity)
{
    const EntityState& state = entity.state;
    player::PlayerModel& model = *entity.model;
    const auto before = model.track ? std::optional(model.track->identity) : std::nullopt;
    const auto stateBefore = model.state;
    // Where the old clock has run to by now. It must be read before the clock is replaced, to tell
    // a seek from normal progress.
    const std::int64_t expected = model.positionMicroseconds();
    const bool present = isOn(state) && !homeAssistantOffline_;
    // Buffering counts as playing here, though the clock below stands still for it.
    const bool playing = state.state == "playing" || state.state == "buffering";

    model.known = present;
    model.displayName = state.friendlyName.value_or(entity.id);
    model.state = playing         ? player::PlayState::playing
        : state.state == "paused" ? player::PlayState::paused
                                  : player::PlayState::stopped;
    if (showsTrack(state) && (state.title || state.artist)) {
        // The identity built below joins its fields with a separator, so that "ab" by "c" differs
        // from "a" by "bc". The length is part of it, with -1 for unknown, so a duration that
        // arrives later makes it another track.
        track::NowPlayingTrack track;
        track.title = state.title;
        track.name = state.title;
        track.artist = state.artist;
        track.album = state.album;
        // Zero or less is taken as an unknown length; 213.5 seconds become 213500000 microseconds.
        if (state.durationSeconds && *state.durationSeconds > 0)
            track.lengthMicroseconds = std::llround(*state.durationSeconds * 1'000'000.0);
        // Statestream carries no track id: the entity and what the track shows tell tracks apart.
        track.identity = model.id + '\x1f' + track.title.value_or("") + '\x1f' + track.artist.value_or("") + '\x1f'
            + track.album.value_or("") + '\x1f' + std::to_string(track.lengthMicroseconds.value_or(-1));
        model.track = std::move(track);
    } else {
        model.track.reset();
    }

    // The position is true at the time Home Assistant dated it (the wall clock, the model's time base); it
    // runs on from there while the entity plays. Buffering is playing with the position held.
    const std::int64_t nowNs = model.now();
    model.clock = track::PositionClock {};
    model.clock.setLengthMicroseconds(model.track ? model.track->lengthMicroseconds.value_or(0) : 0);
    if (model.track && state.positionSeconds && state.positionUpdatedAtMs) {
        // The anchor takes microseconds and nanoseconds. A position of 30 s dated at 1000 ms reads
        // 35 s at 6000 ms if the entity is playing.
        model.clock.anchor(std::llround(*state.positionSeconds * 1'000'000.0), *state.positionUpdatedAtMs * 1'000'000);
        model.clock.setRunning(state.state == "playing", *state.positionUpdatedAtMs * 1'000'000);
    } else {
        // Without a track, a position or its date the clock rests at zero.
        model.clock.anchor(0, nowNs);
    }
    updateCover(entity);

    const auto after = model.track ? std::optional(model.track->identity) : std::nullopt;
    // Looked for only within the same track, since a new track is activity anyway. With 40 s
    // expected, a report of 42 s is off by 2000000 microseconds and counts as a seek; 41 s does
    // not.
    const bool seeked = before == after && model.state != player::PlayState::stopped
        && std::llabs(model.positionMicroseconds() - expected) > kSeekMicroseconds;
    // What a player shows when it arrives is no activity: one found paused does not take the display from
    // another (the rule every source's players follow).
    if (present && entity.registered && (before != after || stateBefore != model.state || seeked))
        model.activity = player::nextActivity();

    // The registry holds only entities that are present. One that leaves loses its activity, so it
    // comes back like a new arrival.
    if (present && !entity.registered) {
        registry_->add(entity.model);
        entity.registered = true;
    } else if (!present && entity.registered) {
        registry_->remove(entity.model.get());
        entity.registered = false;
        model.activity = 0;
    }
    if (presenter_)
        presenter_->changed();
}

// Brings the model's cover in line with its track. It runs on every fill, so it does nothing
// unless the wanted picture has changed.
void HomeAssistantSource::updateCover(Entity& entity)
{
    player::PlayerModel& model = *entity.model;
    // Without a track, or with covers turned off, the picture is empty, which leads below to no
    // address and so to no artwork.
    const std::string& picture = model.track && options_.covers ? entity.state.picture : std::string();
    const QUrl url = coverUrl(options_.url, picture);
    // Each refused picture is logged once and not again on every message, until another one is
    // refused.
    if (!picture.empty() && url.isEmpty() && entity.refusedPicture != picture) {
        entity.refusedPicture = picture;
        const QUrl named(QString::fromStdString(picture));
        platform::logs::homeAssistant.warning("home-assistant: the cover of " + entity.id + " at " + shownAddress(named)
            + (options_.url.isEmpty() ? std::string(" is not fetched: home-assistant-url names no server")
                                      : std::string(" is not on home-assistant-url; not fetched")));
    }
    // The address without its token names the picture: one that differs only in the token is the
    // same cover and is not fetched again. The request itself uses the full address.
    QUrl key = url;
    if (!key.isEmpty()) {
        QUrlQuery query(key);
        query.removeAllQueryItems(QStringLiteral("token"));
        key.setQuery(query);
    }
    if (key == entity.coverKey)
        return;
    // Set before the abort, which emits finished at once: the handler must already see the new
    // key. The old artwork goes now, so that it is never shown with the next track.
    entity.coverKey = key;
    model.artwork.reset();
    if (entity.fetch)
        entity.fetch->abort(); // its answer finds another key wanted and is dropped
    if (!url.isEmpty())
        fetchCover(entity, url, key);
    else
        *entity.fetching = false;
}

void HomeAssistantSource::fetchCover(Entity& entity, const QUrl& url, const QUrl& key)
{
    // Made with the first cover, so a source that fetches none has no network manager.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The picture is Home Assistant's own proxy: a redirect would lead away from the server it is checked on.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(options_.coverTimeoutMs);
    // Cookies are neither sent nor kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = network_->get(request);
    entity.fetch = reply;
    const io::LimitedReply limited(reply, options_.coverTimeoutMs, options_.mostCoverBytes);
    *entity.fetching = true;
    ++coversPending_;
    // The handler looks the entity up by id and compares the key again, because both may have
    // changed by the time the answer comes.
    const std::string id = entity.id;
    connect(reply, &QNetworkReply::finished, this, [this, reply, limited, key, id] {
        reply->deleteLater();
        // Counted down before the early return, so that aborted and outdated fetches are counted
        // off too.
        --coversPending_;
        const auto found = entities_.find(id);
        if (found == entities_.end() || found->second->coverKey != key)
            return; // a later track's cover is wanted now
        Entity& fetched = *found->second;
        *fetched.fetching = false;
        // Redirects are not followed and are no error to Qt, so a 302 is caught by the status test
        // below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt's own error texts repeat the address, token and all: the log gets the kind of error only.
        std::string failure = limited.failure().toStdString();
        // The first reason found is kept: a limit, then the network, then the status, then the
        // image.
        if (failure.empty() && reply->error() != QNetworkReply::NoError)
            failure = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        if (failure.empty() && status != 200)
            failure = "the server answered HTTP " + std::to_string(status);
        std::shared_ptr<player::Artwork> artwork;
        if (failure.empty()) {
            const QByteArray bytes = reply->readAll();
            artwork = std::make_shared<player::Artwork>();
            artwork->bytes.assign(bytes.cbegin(), bytes.cend());
            try {
                artwork->image = platform::Image::initWithData(artwork->bytes); // the display's image limits
            } catch (const platform::PlatformError& error) {
                failure = error.what();
            }
            if (failure.empty() && !artwork->image)
                failure = "no image the display can decode";
        }
        if (!failure.empty()) {
            platform::logs::homeAssistant.warning("home-assistant: no cover for " + id + " from " + shownAddress(key)
                + ": " + platform::quotedForLog(failure));
            artwork.reset();
        }
        // Set to null after a failure. The key stays, so the same picture is not tried again until
        // another one has been wanted in between.
        fetched.model->artwork = std::move(artwork);
        if (presenter_)
            presenter_->changed();
    });
}

} // namespace platform::homeassistant
