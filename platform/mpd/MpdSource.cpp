// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpd/MpdSource.h"

#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/PlayerNames.h"
#include "platform/track/TrackText.h"

#include <QDir>
#include <QMetaObject>
#include <QUrl>

#include <cstdlib>

namespace platform::mpd {

namespace {

// Seeks are activity (the chooser prefers the most recently active player); the server's elapsed time read
// again after an idle event drifts by a few milliseconds from the clock, never by this much.
constexpr std::int64_t kSeekMicroseconds = 1'500'000;

class Control final : public player::PlayerControl {
public:
    Control(Client& client, const Snapshot& now)
        : client_(client)
        , now_(now)
    {
    }
    void playPause() override
    {
        // Toggling a stopped server does nothing: it is asked to play.
        client_.send(now_.state == Snapshot::State::stopped ? Client::Command::play : Client::Command::togglePause);
    }
    void next() override { client_.send(Client::Command::next); }
    void previous() override { client_.send(Client::Command::previous); }

private:
    Client& client_;
    const Snapshot& now_;
};

Text shownText(const std::string& text, const QString& source, const char* key)
{
    if (text.empty())
        return std::nullopt;
    return track::cappedText(QString::fromStdString(text), source, key).toStdString();
}

} // namespace

MpdSource::MpdSource(SourceOptions options, std::shared_ptr<player::PlayerRegistry> registry,
    QPointer<player::PlayerPresenter> presenter, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , server_(options_.client.server)
    , registry_(std::move(registry))
    , presenter_(std::move(presenter))
    , model_(std::make_shared<player::PlayerModel>())
{
    model_->id = "mpd:" + server_.shown();
    model_->identity = platform::kOtherPlayerIdentity;
    model_->displayName = "MPD " + server_.shown();
    if (options_.client.clock)
        model_->now = options_.client.clock;
    client_ = std::make_unique<Client>(options_.client, [this, queued = queued_] {
        // Runs on the client's thread; at most one hand-over waits in the GUI thread's queue at a time.
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { takeOver(); }, Qt::QueuedConnection);
    });
    model_->control = std::make_shared<Control>(*client_, current_);
}

// The client's thread is joined first, so no hand-over can arrive for a deleted object; one already queued
// goes with the object. The player leaves the registry: proxies that outlive the source answer "not running".
MpdSource::~MpdSource()
{
    client_.reset();
    model_->control.reset();
    if (registered_) {
        registry_->remove(model_.get());
        if (presenter_)
            presenter_->changed();
    }
}

void MpdSource::takeOver()
{
    queued_->store(false);
    // The client's lines are about the server being lost, unreachable or refusing: warnings.
    for (const std::string& line : client_->takeLines())
        platform::logs::mpd.warning(line);
    current_ = client_->snapshot();
    fillModel();
    emit changed();
}

void MpdSource::fillModel()
{
    const QString source = QString::fromStdString(model_->id);
    player::PlayerModel& model = *model_;
    const auto before = model.track ? std::optional(model.track->identity) : std::nullopt;
    const auto stateBefore = model.state;
    const std::int64_t expected = model.positionMicroseconds();

    model.known = current_.connected;
    model.state = current_.state == Snapshot::State::playing ? player::PlayState::playing
        : current_.state == Snapshot::State::paused          ? player::PlayState::paused
                                                             : player::PlayState::stopped;
    if (current_.song) {
        const Song& song = *current_.song;
        track::NowPlayingTrack track;
        track.identity = model.id + '\x1f' + std::to_string(song.id) + '\x1f' + song.uri;
        track.title = shownText(song.title, source, "Title");
        track.artist = shownText(song.artist, source, "Artist");
        track.album = shownText(song.album, source, "Album");
        if (song.stream) {
            // A station: its name is what plays, the title it sends is what plays now.
            track.name = shownText(song.name.empty() ? song.uri : song.name, source, "Name");
            track.streamTitle = track.title;
            track.url = shownText(song.uri, source, "file");
        } else {
            track.name = track.title;
            if (!track.name) {
                const QString file = QString::fromStdString(song.uri).section(QLatin1Char('/'), -1);
                track.name = shownText(file.section(QLatin1Char('.'), 0, -2).isEmpty()
                        ? file.toStdString()
                        : file.section(QLatin1Char('.'), 0, -2).toStdString(),
                    source, "file");
            }
            // A song's address on this machine only when the music folder is known, and only inside it: the
            // server's path must not climb out of the folder with "..".
            if (options_.musicFolder) {
                const QString folder = QDir::cleanPath(*options_.musicFolder);
                const QString path = QDir::cleanPath(folder + QLatin1Char('/') + QString::fromStdString(song.uri));
                if (path.startsWith(folder + QLatin1Char('/')))
                    track.url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
            }
            if (song.durationMs)
                track.lengthMicroseconds = *song.durationMs * 1000;
        }
        model.track = std::move(track);
        model.clock.setLengthMicroseconds(model.track->lengthMicroseconds.value_or(0));
    } else {
        model.track.reset();
        model.clock.setLengthMicroseconds(0);
    }
    model.clock.anchor(current_.elapsedMs * 1000, current_.readAtNs);
    model.clock.setRunning(model.state == player::PlayState::playing, current_.readAtNs);

    if (current_.artwork != decodedFrom_) {
        decodedFrom_ = current_.artwork;
        model.artwork.reset();
        if (current_.artwork) {
            auto artwork = std::make_shared<player::Artwork>();
            artwork->bytes = *current_.artwork;
            try {
                // The installed decoder holds the allocation limit, as for every cover.
                artwork->image = platform::Image::initWithData(artwork->bytes);
            } catch (const std::exception& error) {
                platform::logs::mpd.warning(
                    escapedLogLine("mpd " + server_.shown() + ": the cover cannot be decoded (" + error.what() + ")"));
            }
            if (artwork->image)
                model.artwork = std::move(artwork);
        }
    }
    model.next.reset();
    if (current_.next)
        model.next = player::NextTrack {
            shownText(current_.next->title.empty() ? current_.next->name : current_.next->title, source, "Title"),
            shownText(current_.next->artist, source, "Artist")};

    const auto after = model.track ? std::optional(model.track->identity) : std::nullopt;
    const bool seeked = before == after && model.state != player::PlayState::stopped
        && std::llabs(model.positionMicroseconds() - expected) > kSeekMicroseconds;
    // What a player shows when it arrives is no activity: one found paused does not take the display from
    // another (the rule every source's players follow).
    if (current_.connected && registered_ && (before != after || stateBefore != model.state || seeked))
        model.activity = player::nextActivity();

    if (current_.connected && !registered_) {
        registry_->add(model_);
        registered_ = true;
    } else if (!current_.connected && registered_) {
        registry_->remove(model_.get());
        registered_ = false;
        model.activity = 0;
    }
    if (presenter_)
        presenter_->changed();
}

} // namespace platform::mpd
