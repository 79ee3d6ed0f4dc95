#include "platform/mpris/MprisNowPlaying.h"

namespace platform::mpris {

MprisNowPlaying::MprisNowPlaying(MprisWatcher* watcher)
    : watcher_(watcher)
{
}

MprisNowPlaying::~MprisNowPlaying()
{
    setChangeListener(nullptr);
}

const player::PlayerModel* MprisNowPlaying::shownPlayer() const
{
    const MprisPlayer* shown = watcher_ ? watcher_->shownPlayer() : nullptr;
    return shown ? shown->model().get() : nullptr;
}

void MprisNowPlaying::setChangeListener(std::function<void()> listener)
{
    if (watcher_)
        watcher_->setEvaluationListener(std::move(listener));
}

} // namespace platform::mpris
