#pragma once

#include "platform/CompositionView.h"
#include "platform/NotificationCenter.h"

#include <memory>
#include <vector>

namespace platform {

// The shown player's own word for what it does, as the composition input PlayerState ("Playing", "Paused" or
// "Stopped"; absent while no track is shown): State says only whether it plays, and a stopped player (Elisa,
// VLC, mpv at the end of a file) is no paused one. It follows the same notifications the system shows, the
// last one posted winning as it does there, beside the system's flow.
class PlayerStateFeeder {
public:
    explicit PlayerStateFeeder(std::shared_ptr<NotificationCenter> center);
    ~PlayerStateFeeder();
    PlayerStateFeeder(const PlayerStateFeeder&) = delete;
    PlayerStateFeeder& operator=(const PlayerStateFeeder&) = delete;

    // Gives `view` the state now and every later one.
    void attachView(const std::shared_ptr<CompositionView>& view);

private:
    void onNotification(const Notification& notification);

    std::shared_ptr<NotificationCenter> center_;
    std::vector<std::weak_ptr<CompositionView>> views_;
    InputValue state_;
};

} // namespace platform
