/*
 * Forwards each read of a player, its track and its artwork to the source object behind the
 * handle. A handle without a source answers with an absent text, zero or an empty result, so
 * callers can chain reads from proxy to track to artwork without checking each step.
 */
#include "platform/PlayerScripting.h"

namespace platform {

std::optional<Bytes> Artwork::rawData() const
{
    return source_ ? source_->rawData() : std::nullopt;
}

Text Track::name() const
{
    return source_ ? source_->name() : std::nullopt;
}

Text Track::artist() const
{
    return source_ ? source_->artist() : std::nullopt;
}

Text Track::album() const
{
    return source_ ? source_->album() : std::nullopt;
}

// Zero also stands for a missing source, so it doesn't prove that a track has no length.
double Track::realDuration() const
{
    return source_ ? source_->realDuration() : 0.0;
}

std::int64_t Track::integerDuration() const
{
    return source_ ? source_->integerDuration() : 0;
}

std::vector<Artwork> Track::artworks() const
{
    std::vector<Artwork> result;
    // Wraps what the source lists, in the same order; without a source the list stays empty.
    if (source_)
        for (auto& artwork : source_->artworks())
            result.emplace_back(std::move(artwork));
    return result;
}

Image Track::artwork() const
{
    return source_ ? source_->artwork() : Image {};
}

Text PlayerProxy::version() const
{
    return source_ ? source_->version() : std::nullopt;
}

std::uint32_t PlayerProxy::playerState() const
{
    return source_ ? source_->playerState() : 0;
}

std::int64_t PlayerProxy::integerPlayerPosition() const
{
    return source_ ? source_->integerPlayerPosition() : 0;
}

// PlaybackFeeder passes this on as Elapsed, so a proxy without a source feeds 0.0, the same as a
// track at its start.
double PlayerProxy::realPlayerPosition() const
{
    return source_ ? source_->realPlayerPosition() : 0.0;
}

Text PlayerProxy::currentStreamTitle() const
{
    return source_ ? source_->currentStreamTitle() : std::nullopt;
}

Track PlayerProxy::currentTrack() const
{
    return source_ ? Track(source_->currentTrack()) : Track {};
}

} // namespace platform
