/*
 * Hands the play state found in player notifications to the attached views as one input value. The
 * constructor observes two notification names, onNotification reduces each notification to one of
 * three words or to no state, and a changed result goes to the views still alive. The last value
 * is kept in state_, so that a view attached later gets it at once.
 */
#include "platform/PlayerStateFeeder.h"

#include "platform/PlayerNames.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

namespace {
constexpr char kInput[] = "PlayerState";
}

PlayerStateFeeder::PlayerStateFeeder(std::shared_ptr<NotificationCenter> center)
    : center_(std::move(center))
{
    if (!center_)
        return;
    for (const char* name : {kSpotifyNotification, kOtherPlayerNotification})
        center_->addObserver(this, name, [this](const Notification& notification) { onNotification(notification); });
}

// The observers capture this, so they must be gone before the object is.
PlayerStateFeeder::~PlayerStateFeeder()
{
    if (center_)
        center_->removeObserver(this);
}

void PlayerStateFeeder::attachView(const std::shared_ptr<CompositionView>& view)
{
    if (!view)
        return;
    // Views are held weakly, and dead ones are cleared out only here.
    std::erase_if(views_, [](const auto& weak) { return weak.expired(); });
    views_.push_back(view);
    if (!std::holds_alternative<std::monostate>(state_))
        view->setValueForInputKey(state_, kInput);
}

void PlayerStateFeeder::onNotification(const Notification& notification)
{
    // Only the three words the protocol has; anything else a poster sends, and a notification without a
    // track (no name: the system shows its idle scene), is no state.
    InputValue state;
    const auto* info = notification.userInfo ? &*notification.userInfo : nullptr;
    const auto name = info ? info->find(userinfo::kName) : UserInfo::const_iterator();
    const auto said = info ? info->find(userinfo::kPlayerState) : UserInfo::const_iterator();
    if (info && name != info->end() && !std::holds_alternative<std::monostate>(name->second) && said != info->end()) {
        if (const auto* text = std::get_if<std::string>(&said->second))
            for (const char* word : {userinfo::kPlaying, userinfo::kPaused, userinfo::kStopped})
                if (*text == word)
                    state = *text;
    }
    // A repeated state is not sent again, but a change to no state is, which empties the views'
    // input.
    if (state == state_)
        return;
    state_ = std::move(state);
    for (const auto& weak : views_)
        if (const auto view = weak.lock())
            view->setValueForInputKey(state_, kInput);
}

} // namespace platform
