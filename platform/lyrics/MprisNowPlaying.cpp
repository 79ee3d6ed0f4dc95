/*
 * Answers questions about what plays by asking the player the watcher shows at that moment.
 * Nothing is kept between calls, so two calls in a row may see different players. Without a
 * watcher or a shown player there is no track, the position is 0, nothing plays and the rate is 1.
 */
#include "platform/lyrics/MprisNowPlaying.h"

namespace platform::lyrics {

using platform::mpris::MprisPlayer;
using platform::mpris::PlaybackStatus;

MprisNowPlaying::MprisNowPlaying(platform::mpris::MprisWatcher* watcher)
    : watcher_(watcher)
{
}

MprisNowPlaying::~MprisNowPlaying()
{
    // The watcher may outlive this object, so the listener must not stay behind in it.
    setChangeListener(nullptr);
}

const MprisPlayer* MprisNowPlaying::player() const
{
    return watcher_ ? watcher_->shownPlayer() : nullptr;
}

std::optional<NowPlayingTrack> MprisNowPlaying::track() const
{
    const MprisPlayer* shown = player();
    // A paused player passes this test and keeps its track.
    if (!shown || shown->status() == PlaybackStatus::stopped || !shown->metadata().hasTrack())
        return std::nullopt;
    const auto& track = shown->model()->track;
    // Lyrics belong to a track, not to what a stream plays now.
    if (!track || track->streamTitle)
        return std::nullopt;
    return track;
}

std::int64_t MprisNowPlaying::positionMicroseconds() const
{
    const MprisPlayer* shown = player();
    return shown ? shown->positionMicroseconds() : 0;
}

bool MprisNowPlaying::playing() const
{
    const MprisPlayer* shown = player();
    return shown && shown->status() == PlaybackStatus::playing;
}

double MprisNowPlaying::rate() const
{
    const MprisPlayer* shown = player();
    return shown ? shown->rate() : 1.0;
}

void MprisNowPlaying::setChangeListener(std::function<void()> listener)
{
    if (watcher_)
        watcher_->setEvaluationListener(std::move(listener));
}

} // namespace platform::lyrics
