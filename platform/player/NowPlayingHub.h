#pragma once

#include "platform/NowPlaying.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::player {

// One source's NowPlaying for several feeders (the lyrics, the next track): a NowPlaying has one change
// listener, so each feeder gets a follower of its own whose listener the hub calls on every change. Lives on
// the GUI thread; the followers may outlive the hub and then report nothing.
class NowPlayingHub : public std::enable_shared_from_this<NowPlayingHub> {
public:
    static std::shared_ptr<NowPlayingHub> of(std::shared_ptr<platform::NowPlaying> source);
    explicit NowPlayingHub(std::shared_ptr<platform::NowPlaying> source);
    ~NowPlayingHub();
    NowPlayingHub(const NowPlayingHub&) = delete;
    NowPlayingHub& operator=(const NowPlayingHub&) = delete;

    // A NowPlaying that reads the source and has a change listener of its own.
    std::shared_ptr<platform::NowPlaying> follower();

    const platform::NowPlaying& source() const { return *source_; }
    void changed();

private:
    class Follower;
    std::shared_ptr<platform::NowPlaying> source_;
    std::vector<std::weak_ptr<Follower>> followers_;
};

} // namespace platform::player
