/*
 * Shares one NowPlaying source, which takes a single change listener, among many followers that
 * each have their own. Questions go from a follower through the hub to the source; a change goes
 * from the source's listener to changed, which tells each living follower. Followers and the
 * source's listener hold the hub weakly, so whoever holds the hub decides how long it lives.
 */
#include "platform/player/NowPlayingHub.h"

#include <algorithm>

namespace platform::player {

// Once the hub is gone a follower still answers, as if nothing were playing: no track, position 0,
// rate 1.0. Each call locks the hub anew, which keeps it alive until the answer is there.
class NowPlayingHub::Follower final : public platform::NowPlaying {
public:
    explicit Follower(std::weak_ptr<NowPlayingHub> hub)
        : hub_(std::move(hub))
    {
    }
    std::optional<track::NowPlayingTrack> track() const override
    {
        const auto hub = hub_.lock();
        return hub ? hub->source().track() : std::nullopt;
    }
    std::int64_t positionMicroseconds() const override
    {
        const auto hub = hub_.lock();
        return hub ? hub->source().positionMicroseconds() : 0;
    }
    bool playing() const override
    {
        const auto hub = hub_.lock();
        return hub && hub->source().playing();
    }
    double rate() const override
    {
        const auto hub = hub_.lock();
        return hub ? hub->source().rate() : 1.0;
    }
    // The lock ends with this call, so the returned pointer does not keep the hub or its source
    // alive.
    const PlayerModel* shownModel() const override
    {
        const auto hub = hub_.lock();
        return hub ? hub->source().shownModel() : nullptr;
    }
    void setChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    void tell() const
    {
        // A copy: the listener may set another one while it runs.
        if (const auto listener = listener_)
            listener();
    }

private:
    std::weak_ptr<NowPlayingHub> hub_;
    std::function<void()> listener_;
};

std::shared_ptr<NowPlayingHub> NowPlayingHub::of(std::shared_ptr<platform::NowPlaying> source)
{
    auto hub = std::make_shared<NowPlayingHub>(std::move(source));
    // Set once the hub is shared, so that the source's listener can reach it without keeping it alive.
    hub->source_->setChangeListener([weak = std::weak_ptr(hub)] {
        if (const auto alive = weak.lock())
            alive->changed();
    });
    return hub;
}

NowPlayingHub::NowPlayingHub(std::shared_ptr<platform::NowPlaying> source)
    : source_(std::move(source))
{
}

// The source is shared and may outlive the hub, so the listener set in `of` is taken back.
NowPlayingHub::~NowPlayingHub()
{
    source_->setChangeListener(nullptr);
}

// The caller must keep the result, since the hub's weak entry does not. The hub itself has to be
// owned by a shared_ptr, as `of` arranges; otherwise weak_from_this is empty and the follower
// finds no hub.
std::shared_ptr<platform::NowPlaying> NowPlayingHub::follower()
{
    auto follower = std::make_shared<Follower>(weak_from_this());
    followers_.push_back(follower);
    return follower;
}

void NowPlayingHub::changed()
{
    std::erase_if(followers_, [](const auto& follower) { return follower.expired(); });
    // A copy: a follower told may make or drop another.
    const auto followers = followers_;
    // Locked one at a time, just before telling: a listener called earlier in this loop may have
    // dropped a later follower, which is then skipped.
    for (const auto& weak : followers)
        if (const auto follower = weak.lock())
            follower->tell();
}

} // namespace platform::player
