/*
 * Keeps the registered players sorted by id and answers the system's reads about an identity from
 * whichever of them ranks highest at that moment. The scripting and workspace adapters hold only
 * the registry and an identity, never a player, so a read goes through chosen() or running()
 * afresh. The track is the exception: it is handed out as a snapshot. userInfoOf builds the
 * notification's keys from the same models, and nextActivity supplies the numbers that ranksAbove
 * uses to break ties.
 */
#include "platform/player/PlayerRegistry.h"

#include "platform/PlayerNames.h"

#include <algorithm>
#include <tuple>

namespace platform::player {

namespace {

// MPRIS2 has no version of the player, nor has a broker's message. The one reader of it decides from it
// whether the player's position is a real number of seconds (11.0.3 and later) or whole seconds; every source
// keeps its position finer than a second, so a real number is the faithful answer, and this is the lowest
// version that asks for it.
constexpr const char* kVersion = "11.0.3";

// Gives out the artwork's bytes as fetched, not the decoded image. The pointer is dereferenced
// unchecked, so it must not be null; TrackSnapshot::artworks creates one only when there is
// artwork.
class ArtworkBytes final : public platform::ArtworkSource {
public:
    explicit ArtworkBytes(std::shared_ptr<const Artwork> artwork)
        : artwork_(std::move(artwork))
    {
    }
    std::optional<platform::Bytes> rawData() const override { return artwork_->bytes; }

private:
    std::shared_ptr<const Artwork> artwork_;
};

// The current track as the model held it when the track was asked for.
class TrackSnapshot final : public platform::TrackSource {
public:
    // The track is copied and the artwork shared, so a reader that keeps the snapshot goes on
    // seeing one consistent track after the model has moved on.
    TrackSnapshot(track::NowPlayingTrack track, std::shared_ptr<const Artwork> artwork)
        : track_(std::move(track))
        , artwork_(std::move(artwork))
    {
    }
    Text name() const override { return track_.name; }
    Text artist() const override { return track_.artist; }
    Text album() const override { return track_.album; }
    double realDuration() const override
    {
        // An unknown length reads as 0 here and in integerDuration. A length of 215,900,000
        // microseconds gives 215.9 here and 215 there, since the integer division drops the
        // fraction.
        return static_cast<double>(track_.lengthMicroseconds.value_or(0)) / 1'000'000.0;
    }
    std::int64_t integerDuration() const override { return track_.lengthMicroseconds.value_or(0) / 1'000'000; }
    std::vector<std::shared_ptr<const platform::ArtworkSource>> artworks() const override
    {
        if (!artwork_)
            return {};
        return {std::make_shared<ArtworkBytes>(artwork_)};
    }
    platform::Image artwork() const override { return artwork_ ? artwork_->image : platform::Image {}; }

private:
    track::NowPlayingTrack track_;
    std::shared_ptr<const Artwork> artwork_;
};

// Bound to an identity, not to a player: two reads in a row may be answered by different players
// if the ranking changed in between. Whoever needs fields that belong together takes them from one
// currentTrack().
class RegisteredPlayer final : public platform::PlayerSource {
public:
    RegisteredPlayer(std::shared_ptr<const PlayerRegistry> registry, std::string identity)
        : registry_(std::move(registry))
        , identity_(std::move(identity))
    {
    }

    Text version() const override
    {
        // running() also counts players that are not yet known, while chosen() skips them. An
        // identity whose only player is still unknown therefore has a version and the stopped
        // state, but no track and position 0.
        if (!registry_->running(identity_))
            return std::nullopt;
        return std::string(kVersion);
    }
    std::uint32_t playerState() const override
    {
        if (!registry_->running(identity_))
            return 0;
        // With no chosen player the state falls back to stopped; the plain 0 above is kept for an
        // identity that no registered player stands for.
        const auto player = registry_->chosen(identity_);
        switch (player ? player->state : PlayState::stopped) {
        case PlayState::playing:
            return platform::kPlayerStatePlaying;
        case PlayState::paused:
            return platform::kPlayerStatePaused;
        case PlayState::stopped:
            break;
        }
        return platform::kPlayerStateStopped;
    }
    std::int64_t integerPlayerPosition() const override
    {
        const auto player = registry_->chosen(identity_);
        return player ? player->positionMicroseconds() / 1'000'000 : 0;
    }
    double realPlayerPosition() const override
    {
        const auto player = registry_->chosen(identity_);
        return player ? static_cast<double>(player->positionMicroseconds()) / 1'000'000.0 : 0.0;
    }
    Text currentStreamTitle() const override
    {
        const auto player = registry_->chosen(identity_);
        return player && player->track ? player->track->streamTitle : std::nullopt;
    }
    std::shared_ptr<const platform::TrackSource> currentTrack() const override
    {
        const auto player = registry_->chosen(identity_);
        if (!player || !player->track)
            return nullptr;
        return std::make_shared<TrackSnapshot>(*player->track, player->artwork);
    }

private:
    std::shared_ptr<const PlayerRegistry> registry_;
    std::string identity_;
};

class RegisteredScripting final : public platform::PlayerScripting {
public:
    explicit RegisteredScripting(std::shared_ptr<const PlayerRegistry> registry)
        : registry_(std::move(registry))
    {
    }
    std::shared_ptr<const platform::PlayerSource> playerWithBundleIdentifier(std::string_view identity) override
    {
        // Only these two identities get a proxy, and they get it whether or not a player is
        // registered, so a proxy obtained early starts answering once a player is added.
        if (identity != platform::kOtherPlayerIdentity && identity != platform::kSpotifyIdentity)
            return nullptr;
        return std::make_shared<RegisteredPlayer>(registry_, std::string(identity));
    }

private:
    std::shared_ptr<const PlayerRegistry> registry_;
};

class RegisteredWorkspace final : public platform::Workspace {
public:
    explicit RegisteredWorkspace(std::shared_ptr<const PlayerRegistry> registry)
        : registry_(std::move(registry))
    {
    }
    std::vector<platform::RunningApplication> runningApplications() const override
    {
        return registry_->runningApplications();
    }

private:
    std::shared_ptr<const PlayerRegistry> registry_;
};

} // namespace

std::uint64_t nextActivity()
{
    // Counting starts at 1, which leaves 0 free for a player without activity. The counter has no
    // lock, so calls must stay on one thread.
    static std::uint64_t counter = 0;
    return ++counter;
}

platform::UserInfo userInfoOf(const PlayerModel& player)
{
    namespace keys = platform::userinfo;
    platform::UserInfo info;
    // An absent field leaves its key out instead of writing an empty value, so a reader can tell
    // unknown from empty.
    if (const auto& track = player.track) {
        if (track->name)
            info[keys::kName] = *track->name;
        if (track->artist)
            info[keys::kArtist] = *track->artist;
        if (track->album)
            info[keys::kAlbum] = *track->album;
        // Whole milliseconds, rounded down: 215,900,999 microseconds become 215900.
        if (track->lengthMicroseconds)
            info[player.identity == platform::kSpotifyIdentity ? keys::kDuration : keys::kTotalTime]
                = static_cast<std::int64_t>(*track->lengthMicroseconds / 1000);
        if (track->streamTitle)
            info[keys::kStreamTitle] = *track->streamTitle;
    }
    // The state is written even without a track, so the result is never empty.
    switch (player.state) {
    case PlayState::playing:
        info[keys::kPlayerState] = std::string(keys::kPlaying);
        break;
    case PlayState::paused:
        info[keys::kPlayerState] = std::string(keys::kPaused);
        break;
    case PlayState::stopped:
        info[keys::kPlayerState] = std::string(keys::kStopped);
        break;
    }
    return info;
}

bool ranksAbove(const PlayerModel& a, const PlayerModel& b)
{
    // Tuples compare from left to right, and true is greater than false. A paused player with a
    // track and activity 3 ranks above a paused one without a track and activity 9, but a playing
    // one without a track ranks above both. Equal ranks give false in either direction.
    const auto rank = [](const PlayerModel& p) {
        return std::make_tuple(p.state == PlayState::playing, p.track.has_value(), p.activity);
    };
    return rank(a) > rank(b);
}

void PlayerRegistry::add(std::shared_ptr<const PlayerModel> player)
{
    // Duplicates are recognised by pointer, not by id: adding the same model twice changes
    // nothing.
    if (!player || std::find(players_.begin(), players_.end(), player) != players_.end())
        return;
    // The binary search relies on the list being sorted, so a model's id must not change while it
    // is registered.
    const auto at = std::upper_bound(players_.begin(), players_.end(), player->id,
        [](const std::string& id, const auto& registered) { return id < registered->id; });
    players_.insert(at, std::move(player));
}

void PlayerRegistry::remove(const PlayerModel* player)
{
    // Matched by address alone; a pointer that is not registered, null included, removes nothing.
    std::erase_if(players_, [player](const auto& registered) { return registered.get() == player; });
}

std::shared_ptr<const PlayerModel> PlayerRegistry::chosen(
    std::string_view identity, const std::function<bool(const PlayerModel&)>& among) const
{
    std::shared_ptr<const PlayerModel> best;
    for (const auto& player : players_) {
        if (!player->known || player->identity != identity || (among && !among(*player)))
            continue;
        // Only a strictly higher rank replaces the best so far, so among equals the lowest id wins
        // and the choice does not flicker between reads.
        if (!best || ranksAbove(*player, *best))
            best = player;
    }
    return best;
}

double PlayerRegistry::rate(std::string_view identity) const
{
    const auto player = chosen(identity);
    return player ? player->clock.rate() : 1.0;
}

bool PlayerRegistry::running(std::string_view identity) const
{
    return std::any_of(
        players_.begin(), players_.end(), [identity](const auto& player) { return player->identity == identity; });
}

std::vector<platform::RunningApplication> PlayerRegistry::runningApplications() const
{
    std::vector<platform::RunningApplication> running;
    // One entry per identity, however many players stand for it, in this fixed order.
    for (const char* identity : {platform::kOtherPlayerIdentity, platform::kSpotifyIdentity})
        if (this->running(identity))
            running.push_back({std::string(identity)});
    return running;
}

std::shared_ptr<platform::PlayerScripting> scriptingOf(std::shared_ptr<const PlayerRegistry> registry)
{
    return std::make_shared<RegisteredScripting>(std::move(registry));
}

std::shared_ptr<platform::Workspace> workspaceOf(std::shared_ptr<const PlayerRegistry> registry)
{
    return std::make_shared<RegisteredWorkspace>(std::move(registry));
}

} // namespace platform::player
