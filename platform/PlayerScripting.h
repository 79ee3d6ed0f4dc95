// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {

// Player state codes, four characters packed into 32 bits. Only paused and stopped are ever compared; any
// other code counts as playing.
inline constexpr std::uint32_t kPlayerStatePlaying = 0x6B505350; // 'kPSP'
inline constexpr std::uint32_t kPlayerStatePaused = 0x6B505370; // 'kPSp'
inline constexpr std::uint32_t kPlayerStateStopped = 0x6B505353; // 'kPSS'

// What a player backend implements. Every read answers the player's value at that moment and may raise a
// PlatformError. A null pointer where an object is answered means "no such object".
class ArtworkSource {
public:
    virtual ~ArtworkSource() = default;
    virtual std::optional<Bytes> rawData() const = 0;
};

class TrackSource {
public:
    virtual ~TrackSource() = default;
    virtual Text name() const = 0;
    virtual Text artist() const = 0;
    virtual Text album() const = 0;
    virtual double realDuration() const = 0; // seconds
    virtual std::int64_t integerDuration() const = 0; // whole seconds
    virtual std::vector<std::shared_ptr<const ArtworkSource>> artworks() const = 0;
    virtual Image artwork() const = 0;
};

class PlayerSource {
public:
    virtual ~PlayerSource() = default;
    virtual Text version() const = 0;
    virtual std::uint32_t playerState() const = 0;
    virtual std::int64_t integerPlayerPosition() const = 0; // whole seconds
    virtual double realPlayerPosition() const = 0; // seconds
    virtual Text currentStreamTitle() const = 0;
    virtual std::shared_ptr<const TrackSource> currentTrack() const = 0;
};

// The backend that makes a player's source for an identity ("com.apple.iTunes", "com.spotify.client").
class PlayerScripting {
public:
    virtual ~PlayerScripting() = default;
    virtual std::shared_ptr<const PlayerSource> playerWithBundleIdentifier(std::string_view bundleIdentifier) = 0;
};

// Handles the system reads through. A read through an empty handle gives an absent text, an empty list, an
// absent image or zero, never a failure: callers rely on that instead of checking.
class Artwork {
public:
    Artwork() = default;
    explicit Artwork(std::shared_ptr<const ArtworkSource> source)
        : source_(std::move(source))
    {
    }
    explicit operator bool() const noexcept { return source_ != nullptr; }
    std::optional<Bytes> rawData() const;

private:
    std::shared_ptr<const ArtworkSource> source_;
};

class Track {
public:
    Track() = default;
    explicit Track(std::shared_ptr<const TrackSource> source)
        : source_(std::move(source))
    {
    }
    explicit operator bool() const noexcept { return source_ != nullptr; }
    Text name() const;
    Text artist() const;
    Text album() const;
    double realDuration() const;
    std::int64_t integerDuration() const;
    std::vector<Artwork> artworks() const;
    Image artwork() const;

private:
    std::shared_ptr<const TrackSource> source_;
};

class PlayerProxy {
public:
    PlayerProxy() = default;
    explicit PlayerProxy(std::shared_ptr<const PlayerSource> source)
        : source_(std::move(source))
    {
    }

    // A fresh proxy for the player with that identity, made by the installed player backend.
    static PlayerProxy applicationWithBundleIdentifier(std::string_view bundleIdentifier);

    explicit operator bool() const noexcept { return source_ != nullptr; }
    Text version() const;
    std::uint32_t playerState() const;
    std::int64_t integerPlayerPosition() const;
    double realPlayerPosition() const;
    Text currentStreamTitle() const;
    Track currentTrack() const;

private:
    std::shared_ptr<const PlayerSource> source_;
};

} // namespace platform
