#pragma once

#include "platform/lyrics/NowPlaying.h"
#include "platform/mpris/MprisWatcher.h"

#include <QPointer>

namespace platform::lyrics {

// NowPlaying from the MPRIS2 mirror: the player the display shows and its position clock.
class MprisNowPlaying final : public NowPlaying {
public:
    explicit MprisNowPlaying(platform::mpris::MprisWatcher* watcher);
    ~MprisNowPlaying() override;

    std::optional<NowPlayingTrack> track() const override;
    std::int64_t positionMicroseconds() const override;
    bool playing() const override;
    double rate() const override;
    void setChangeListener(std::function<void()> listener) override;

private:
    const platform::mpris::MprisPlayer* player() const;

    // The application object owns the watcher and may end it first.
    QPointer<platform::mpris::MprisWatcher> watcher_;
};

} // namespace platform::lyrics
