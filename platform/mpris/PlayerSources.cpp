#include "platform/mpris/PlayerSources.h"
#include "platform/mpris/MprisWatcher.h"

#include <QUrl>

namespace platform::mpris {

namespace {

// MPRIS2 has no version of the player. The one reader of it decides from it whether the player's position
// is a real number of seconds (11.0.3 and later) or whole seconds; MPRIS2 positions are microseconds, so a
// real number is the faithful answer, and this is the lowest version that asks for it.
constexpr const char* kVersion = "11.0.3";

class ArtworkBytes final : public platform::ArtworkSource {
public:
    explicit ArtworkBytes(std::shared_ptr<const LoadedArtwork> artwork)
        : artwork_(std::move(artwork))
    {
    }
    std::optional<platform::Bytes> rawData() const override { return artwork_->bytes; }

private:
    std::shared_ptr<const LoadedArtwork> artwork_;
};

// The current track as the mirror held it when the track was asked for.
class TrackSnapshot final : public platform::TrackSource {
public:
    TrackSnapshot(const TrackMetadata& track, std::shared_ptr<const LoadedArtwork> artwork)
        : description_(describeTrack(track))
        , track_(track)
        , artwork_(std::move(artwork))
    {
    }
    Text name() const override { return description_.name; }
    Text artist() const override { return track_.artist; }
    Text album() const override { return track_.album; }
    double realDuration() const override
    {
        return static_cast<double>(track_.shownLengthMicroseconds().value_or(0)) / 1'000'000.0;
    }
    std::int64_t integerDuration() const override { return track_.shownLengthMicroseconds().value_or(0) / 1'000'000; }
    std::vector<std::shared_ptr<const platform::ArtworkSource>> artworks() const override
    {
        if (!artwork_)
            return {};
        return {std::make_shared<ArtworkBytes>(artwork_)};
    }
    platform::Image artwork() const override { return artwork_ ? artwork_->image : platform::Image {}; }

private:
    TrackDescription description_;
    TrackMetadata track_;
    std::shared_ptr<const LoadedArtwork> artwork_;
};

class MirrorPlayer final : public platform::PlayerSource {
public:
    MirrorPlayer(QPointer<MprisWatcher> watcher, Identity identity)
        : watcher_(std::move(watcher))
        , identity_(identity)
    {
    }

    Text version() const override
    {
        if (!watcher_ || !watcher_->isRunning(identity_))
            return std::nullopt;
        return std::string(kVersion);
    }
    std::uint32_t playerState() const override
    {
        if (!watcher_ || !watcher_->isRunning(identity_))
            return 0;
        const MprisPlayer* player = watcher_->selectedPlayer(identity_);
        switch (player ? player->status() : PlaybackStatus::stopped) {
        case PlaybackStatus::playing:
            return platform::kPlayerStatePlaying;
        case PlaybackStatus::paused:
            return platform::kPlayerStatePaused;
        case PlaybackStatus::stopped:
            break;
        }
        return platform::kPlayerStateStopped;
    }
    std::int64_t integerPlayerPosition() const override
    {
        const MprisPlayer* player = selected();
        return player ? player->positionMicroseconds() / 1'000'000 : 0;
    }
    double realPlayerPosition() const override
    {
        const MprisPlayer* player = selected();
        return player ? static_cast<double>(player->positionMicroseconds()) / 1'000'000.0 : 0.0;
    }
    Text currentStreamTitle() const override
    {
        const MprisPlayer* player = selected();
        return player && player->metadata().hasTrack() ? describeTrack(player->metadata()).streamTitle : std::nullopt;
    }
    std::shared_ptr<const platform::TrackSource> currentTrack() const override
    {
        const MprisPlayer* player = selected();
        if (!player || !player->metadata().hasTrack())
            return nullptr;
        return std::make_shared<TrackSnapshot>(player->metadata(), player->artwork());
    }

private:
    const MprisPlayer* selected() const { return watcher_ ? watcher_->selectedPlayer(identity_) : nullptr; }

    QPointer<MprisWatcher> watcher_;
    Identity identity_;
};

} // namespace

Text fileNameOf(const Text& url)
{
    if (!url)
        return std::nullopt;
    QString name = QUrl(QString::fromStdString(*url)).fileName(QUrl::FullyDecoded);
    // "tone one.wav" shows as "tone one"; a name that is all extension (".profile") stays as it is.
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        name.truncate(dot);
    // Decoding may bring back what the address had escaped: line breaks and other control characters.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return name.toStdString();
}

TrackDescription describeTrack(const TrackMetadata& track)
{
    // A notification without a name is one without a track, so a track always has one: its title, else
    // the file name of its address (Audacious and Chromium send files without a title), else an empty
    // text under its artist and album.
    if (!track.hasTrack())
        return {};
    const Text stream = track.streamTitle();
    if (!stream) {
        if (track.title && !track.title->empty())
            return {track.title, std::nullopt};
        return {fileNameOf(track.url).value_or(std::string()), std::nullopt};
    }
    // VLC and Rhythmbox keep the station in xesam:title and what plays under a key of their own.
    if (track.nowPlaying && !track.nowPlaying->empty())
        return {track.title, stream};
    // The others put what plays ("Artist - Title") in xesam:title: the station is the album, if any, or
    // the stream's host.
    if (track.album && !track.album->empty())
        return {track.album, stream};
    const QString host = QUrl(QString::fromStdString(track.url.value_or(""))).host();
    return {host.toStdString(), stream};
}

std::shared_ptr<const platform::PlayerSource> MirrorPlayerScripting::playerWithBundleIdentifier(
    std::string_view bundleIdentifier)
{
    if (bundleIdentifier == platform::kOtherPlayerIdentity)
        return std::make_shared<MirrorPlayer>(watcher_, Identity::otherPlayer);
    if (bundleIdentifier == platform::kSpotifyIdentity)
        return std::make_shared<MirrorPlayer>(watcher_, Identity::spotify);
    return nullptr;
}

std::vector<platform::RunningApplication> MirrorWorkspace::runningApplications() const
{
    return watcher_ ? watcher_->runningApplications() : std::vector<platform::RunningApplication> {};
}

} // namespace platform::mpris
