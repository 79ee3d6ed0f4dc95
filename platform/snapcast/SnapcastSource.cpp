// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/snapcast/SnapcastSource.h"

#include "platform/PlayerNames.h"
#include "platform/track/TrackText.h"

#include <cstdlib>

namespace platform::snapcast {

namespace {

// A position that moved by more than this from where the clock had it is a seek (activity for the chooser).
constexpr std::int64_t kSeekMicroseconds = 1'500'000;

class Control final : public player::PlayerControl {
public:
    explicit Control(SnapcastClient& client)
        : client_(client)
    {
    }
    void playPause() override { client_.send(SnapcastClient::Command::togglePause); }
    void next() override { client_.send(SnapcastClient::Command::next); }
    void previous() override { client_.send(SnapcastClient::Command::previous); }

private:
    SnapcastClient& client_;
};

Text shownText(const QString& text, const QString& source, const char* key)
{
    if (text.isEmpty())
        return std::nullopt;
    return track::cappedText(text, source, key).toStdString();
}

} // namespace

SnapcastSource::SnapcastSource(ClientOptions options, std::shared_ptr<player::PlayerRegistry> registry,
    QPointer<player::PlayerPresenter> presenter, ArtworkFetch fetchArtwork, QObject* parent)
    : QObject(parent)
    , client_(options)
    , registry_(std::move(registry))
    , presenter_(std::move(presenter))
    , fetchArtwork_(std::move(fetchArtwork))
    , model_(std::make_shared<player::PlayerModel>())
{
    model_->id = "snapcast:" + client_.shown().toStdString();
    model_->identity = platform::kOtherPlayerIdentity;
    model_->displayName = "Snapcast " + client_.shown().toStdString();
    if (options.clock)
        model_->now = options.clock;
    connect(&client_, &SnapcastClient::changed, this, &SnapcastSource::fillModel);
}

SnapcastSource::~SnapcastSource()
{
    client_.disconnect(this);
    if (registered_) {
        registry_->remove(model_.get());
        if (presenter_)
            presenter_->changed();
    }
}

void SnapcastSource::fillModel()
{
    const Snapshot& now = client_.current();
    const QString source = QString::fromStdString(model_->id);
    player::PlayerModel& model = *model_;
    const auto before = model.track ? std::optional(model.track->identity) : std::nullopt;
    const auto stateBefore = model.state;
    const std::int64_t expected = model.positionMicroseconds();
    const bool present = now.connected && now.group;

    model.known = present;
    model.state = now.state == Snapshot::State::playing ? player::PlayState::playing
        : now.state == Snapshot::State::paused          ? player::PlayState::paused
                                                        : player::PlayState::stopped;
    if (present && (!now.title.isEmpty() || !now.artist.isEmpty())) {
        track::NowPlayingTrack track;
        track.title = shownText(now.title, source, "title");
        track.name = track.title;
        track.artist = shownText(now.artist, source, "artist");
        track.album = shownText(now.album, source, "album");
        if (now.durationMs)
            track.lengthMicroseconds = *now.durationMs * 1000;
        // The stream's protocol has no track id everywhere: the stream and what the track shows tell tracks
        // apart.
        track.identity = model.id + '\x1f' + now.group->streamId.toStdString() + '\x1f' + track.title.value_or("")
            + '\x1f' + track.artist.value_or("") + '\x1f' + track.album.value_or("");
        model.track = std::move(track);
    } else {
        model.track.reset();
    }
    model.clock.setLengthMicroseconds(model.track ? model.track->lengthMicroseconds.value_or(0) : 0);
    model.clock.anchor(now.positionMs * 1000, now.readAtNs);
    model.clock.setRunning(model.state == player::PlayState::playing, now.readAtNs);
    model.control = now.canControl ? std::make_shared<Control>(client_) : nullptr;

    // The cover: fetched once per address, dropped with the track it belongs to. The server is another
    // machine: it may name a cover on the web or inline, never a file of this one.
    QString artUrl = model.track ? now.artUrl : QString();
    const QString scheme = artUrl.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("data"))
        artUrl.clear();
    if (artUrl != artUrl_) {
        artUrl_ = artUrl;
        model.artwork.reset();
        if (!artUrl.isEmpty() && fetchArtwork_)
            fetchArtwork_(artUrl, this, [this, artUrl](std::shared_ptr<const player::Artwork> artwork) {
                if (artUrl != artUrl_)
                    return; // a later track's cover is wanted now
                model_->artwork = std::move(artwork);
                if (presenter_)
                    presenter_->changed();
            });
    }

    const auto after = model.track ? std::optional(model.track->identity) : std::nullopt;
    const bool seeked = before == after && model.state != player::PlayState::stopped
        && std::llabs(model.positionMicroseconds() - expected) > kSeekMicroseconds;
    // What a player shows when it arrives is no activity: one found paused does not take the display from
    // another (the rule every source's players follow).
    if (present && registered_ && (before != after || stateBefore != model.state || seeked))
        model.activity = player::nextActivity();

    if (present && !registered_) {
        registry_->add(model_);
        registered_ = true;
    } else if (!present && registered_) {
        registry_->remove(model_.get());
        registered_ = false;
        model.activity = 0;
    }
    if (presenter_)
        presenter_->changed();
}

} // namespace platform::snapcast
