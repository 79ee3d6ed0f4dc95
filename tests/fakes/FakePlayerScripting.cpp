// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakePlayerScripting.h"

#include "platform/PlatformError.h"

#include <algorithm>
#include <stdexcept>

namespace fakes {

namespace {

// The track source answers from the player's track as it stands at each read, like a live reference.
class FakeArtworkSource final : public platform::ArtworkSource {
public:
    // The bytes are held by the source itself, so later changes to the player's track do not alter
    // an artwork already handed out; only the read log and the scripted failures stay live.
    FakeArtworkSource(std::shared_ptr<FakePlayer> player, std::optional<platform::Bytes> data)
        : player_(std::move(player))
        , data_(std::move(data))
    {
    }
    std::optional<platform::Bytes> rawData() const override
    {
        player_->read("rawData");
        return data_;
    }

private:
    std::shared_ptr<FakePlayer> player_;
    std::optional<platform::Bytes> data_;
};

class FakeTrackSource final : public platform::TrackSource {
public:
    explicit FakeTrackSource(std::shared_ptr<FakePlayer> player)
        : player_(std::move(player))
    {
    }

    platform::Text name() const override { return field("name", &FakeTrack::name); }
    platform::Text artist() const override { return field("artist", &FakeTrack::artist); }
    platform::Text album() const override { return field("album", &FakeTrack::album); }
    double realDuration() const override { return field("realDuration", &FakeTrack::realDuration); }
    std::int64_t integerDuration() const override { return field("integerDuration", &FakeTrack::integerDuration); }

    std::vector<std::shared_ptr<const platform::ArtworkSource>> artworks() const override
    {
        player_->read("artworks");
        std::vector<std::shared_ptr<const platform::ArtworkSource>> list;
        // Without a track the list is empty, but the read above has still been logged.
        if (player_->track)
            for (const auto& data : player_->track->artworks)
                list.push_back(std::make_shared<FakeArtworkSource>(player_, data));
        return list;
    }

    platform::Image artwork() const override
    {
        // Must come before the index is worked out: it logs this read, so the count below is at
        // least 1 and subtracting 1 cannot go negative.
        player_->read("artwork");
        if (!player_->track || player_->track->artworkAnswers.empty())
            return {};
        const auto& answers = player_->track->artworkAnswers;
        // With two answers, reads 1, 2 and 3 pick indexes 0, 1 and 1. The count belongs to the
        // player, not the track, so giving the player a new track does not start again at index 0.
        const auto index = std::min<std::size_t>(player_->reads("artwork") - 1, answers.size() - 1);
        return answers[index];
    }

private:
    template <typename T> T field(std::string_view property, T FakeTrack::*member) const
    {
        // Runs first, so a scripted failure throws even when there is no track.
        player_->read(property);
        // If the track was removed after this source was made, the answer is a value-initialized
        // T, such as 0 for the durations.
        return player_->track ? (*player_->track).*member : T {};
    }

    std::shared_ptr<FakePlayer> player_;
};

class FakePlayerSource final : public platform::PlayerSource {
public:
    explicit FakePlayerSource(std::shared_ptr<FakePlayer> player)
        : player_(std::move(player))
    {
    }

    platform::Text version() const override
    {
        player_->read("version");
        return player_->version;
    }
    std::uint32_t playerState() const override
    {
        player_->read("playerState");
        const auto& states = player_->playerStates;
        // An emptied list must be caught here, since size() - 1 would wrap around to a huge index.
        if (states.empty())
            return 0;
        // Same stepping as for artwork: states {a, b} answer a, b, b and so on, and a read that
        // threw has also used up a step.
        return states[std::min<std::size_t>(player_->reads("playerState") - 1, states.size() - 1)];
    }
    std::int64_t integerPlayerPosition() const override
    {
        player_->read("integerPlayerPosition");
        return player_->integerPosition;
    }
    double realPlayerPosition() const override
    {
        player_->read("realPlayerPosition");
        return player_->realPosition;
    }
    platform::Text currentStreamTitle() const override
    {
        player_->read("currentStreamTitle");
        return player_->streamTitle;
    }
    std::shared_ptr<const platform::TrackSource> currentTrack() const override
    {
        player_->read("currentTrack");
        if (!player_->track)
            return nullptr;
        // The source holds the player rather than a copy of the track, so a source obtained
        // earlier reads from whatever track the player has by then.
        return std::make_shared<FakeTrackSource>(player_);
    }

private:
    std::shared_ptr<FakePlayer> player_;
};

} // namespace

int FakePlayer::reads(std::string_view property) const
{
    // Counts the log itself, so clearing readLog also restarts the stepping of playerState and
    // artwork answers.
    return static_cast<int>(std::count(readLog.begin(), readLog.end(), property));
}

void FakePlayer::read(std::string_view property)
{
    // Logged before the failure lookup so that a read that throws still counts.
    readLog.emplace_back(property);
    const auto failure = failures.find(property);
    if (failure == failures.end())
        return;
    if (failure->second == Failure::platformError)
        throw platform::PlatformError("player cannot answer " + std::string(property));
    throw std::logic_error("player read fails with a failure of another kind: " + std::string(property));
}

FakePlayer& FakePlayerScripting::player(std::string_view bundleIdentifier)
{
    auto found = players_.find(bundleIdentifier);
    // Asking for a player is enough to register it: from then on the identity gets a proxy instead
    // of null. The reference returned stays valid while this object lives, as entries are never
    // removed.
    if (found == players_.end())
        found = players_.emplace(std::string(bundleIdentifier), std::make_shared<FakePlayer>()).first;
    return *found->second;
}

int FakePlayerScripting::proxiesMade(std::string_view bundleIdentifier) const
{
    return static_cast<int>(std::count(proxyLog.begin(), proxyLog.end(), bundleIdentifier));
}

std::shared_ptr<const platform::PlayerSource> FakePlayerScripting::playerWithBundleIdentifier(
    std::string_view bundleIdentifier)
{
    // Logged ahead of each exit below, so unknown identities and scripted failures count as
    // attempts.
    proxyLog.emplace_back(bundleIdentifier);
    const auto found = players_.find(bundleIdentifier);
    if (found == players_.end())
        return nullptr;
    if (found->second->proxyFailure == Failure::platformError)
        throw platform::PlatformError("no proxy for " + std::string(bundleIdentifier));
    if (found->second->proxyFailure == Failure::otherFailure)
        throw std::logic_error("making a proxy fails with a failure of another kind");
    // Reached only on success. After one failed and one successful attempt, proxiesMade(identity)
    // gives 2 while the player's own counter holds 1.
    ++found->second->proxiesMade;
    // Each call makes a new proxy, but all proxies for one identity share the player, and with it
    // the read log and answer positions.
    return std::make_shared<FakePlayerSource>(found->second);
}

} // namespace fakes
