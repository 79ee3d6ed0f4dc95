// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/PlayerNames.h"
#include "platform/PlayerScripting.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

// How a scripted read fails.
enum class Failure {
    platformError, // platform::PlatformError, the platform's own failure
    otherFailure, // std::logic_error, a failure of another kind
};

// The current track of a fake player.
struct FakeTrack {
    platform::Text name;
    platform::Text artist;
    platform::Text album;
    double realDuration = 0;
    std::int64_t integerDuration = 0;
    // The `rawData` of each artwork, in list order; absent bytes are an artwork without data.
    std::vector<std::optional<platform::Bytes>> artworks;
    // Successive answers of `artwork`; the last one repeats, and an empty list answers absent.
    std::vector<platform::Image> artworkAnswers;
};

// One scriptable player. Its proxies read from it at the moment of each read, so a test can change it
// between reads; every read is counted and logged by property name.
//
// Property names: "version", "playerState", "integerPlayerPosition", "realPlayerPosition",
// "currentStreamTitle", "currentTrack", and through the track "name", "artist", "album", "realDuration",
// "integerDuration", "artworks", "artwork", and through an artwork "rawData".
class FakePlayer {
public:
    platform::Text version;
    // Successive answers of `playerState`; the last one repeats.
    std::vector<std::uint32_t> playerStates {platform::kPlayerStatePlaying};
    std::int64_t integerPosition = 0;
    double realPosition = 0;
    platform::Text streamTitle;
    std::optional<FakeTrack> track; // absent: no current track
    // A read of one of these properties raises instead of answering (the read is still counted).
    std::map<std::string, Failure, std::less<>> failures;
    // Making a proxy for this player raises instead (the attempt is still counted in the proxy log).
    std::optional<Failure> proxyFailure;

    int proxiesMade = 0;
    std::vector<std::string> readLog; // every read, in order

    int reads(std::string_view property) const;
    void read(std::string_view property); // counts, logs and raises when scripted to
};

// Player scripting that makes a proxy for any identity a test has scripted, and an absent proxy (every read
// absent) for any other identity.
class FakePlayerScripting final : public platform::PlayerScripting {
public:
    // The player with that identity, scripted from now on (made on first use).
    FakePlayer& player(std::string_view bundleIdentifier);
    // Proxies made for that identity, scripted or not.
    int proxiesMade(std::string_view bundleIdentifier) const;

    std::shared_ptr<const platform::PlayerSource> playerWithBundleIdentifier(
        std::string_view bundleIdentifier) override;

    std::vector<std::string> proxyLog; // the identity of every proxy made, in order

private:
    std::map<std::string, std::shared_ptr<FakePlayer>, std::less<>> players_;
};

inline constexpr std::string_view kITunesIdentity = platform::kOtherPlayerIdentity;
inline constexpr std::string_view kSpotifyIdentity = platform::kSpotifyIdentity;

} // namespace fakes
