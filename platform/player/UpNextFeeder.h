#pragma once

#include "platform/CompositionView.h"
#include "platform/NowPlaying.h"
#include "platform/Timer.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace platform::player {

// Sets the inputs NextSong and NextArtist on the composition view from the shown player's next track, where
// its source knows it (an MPRIS2 player's TrackList, an MPD queue), and makes them absent where nobody does,
// while nothing is shown and while the shown player is stopped. Beside the system's flow, like the lyrics.
// Lives on the GUI thread.
class UpNextFeeder : public std::enable_shared_from_this<UpNextFeeder> {
public:
    explicit UpNextFeeder(std::shared_ptr<platform::NowPlaying> shown);
    ~UpNextFeeder();
    UpNextFeeder(const UpNextFeeder&) = delete;
    UpNextFeeder& operator=(const UpNextFeeder&) = delete;

    // Starts following the shown player (after construction: the listener reaches the feeder weakly).
    void start();
    // The view the inputs go to (not kept alive); what is known is set at once.
    void attachView(std::weak_ptr<platform::CompositionView> view);
    // Looks at the shown player again (its change listener calls it).
    void refresh();

private:
    bool set(std::size_t input, const std::optional<std::string>& value);

    std::shared_ptr<platform::NowPlaying> shown_;
    std::weak_ptr<platform::CompositionView> view_;
    // As set on the view: nullopt never set; an inner nullopt, absent.
    std::array<std::optional<std::optional<std::string>>, 2> set_;
    std::shared_ptr<platform::Timer> retry_;
};

} // namespace platform::player
