// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/PlaybackFeeder.h"

#include "platform/PlayerNames.h"
#include "platform/PlayerScripting.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

namespace {
constexpr char kStateInput[] = "PlayerState";
constexpr char kElapsedInput[] = "Elapsed";
} // namespace

PlaybackFeeder::PlaybackFeeder(std::shared_ptr<NotificationCenter> center)
    : center_(std::move(center))
{
    if (!center_)
        return;
    for (const char* name : {kSpotifyNotification, kOtherPlayerNotification})
        center_->addObserver(this, name, [this](const Notification& notification) { onNotification(notification); });
}

PlaybackFeeder::~PlaybackFeeder()
{
    if (center_)
        center_->removeObserver(this);
}

void PlaybackFeeder::attachView(const std::shared_ptr<CompositionView>& view)
{
    if (!view)
        return;
    std::erase_if(views_, [](const auto& weak) { return weak.expired(); });
    views_.push_back(view);
    if (!std::holds_alternative<std::monostate>(state_))
        view->setValueForInputKey(state_, kStateInput);
}

void PlaybackFeeder::onNotification(const Notification& notification)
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
    if (!std::holds_alternative<std::monostate>(state)) {
        // Read now, as the system reads the whole seconds after this notification.
        const char* identity = notification.name == kSpotifyNotification ? kSpotifyIdentity : kOtherPlayerIdentity;
        set(PlayerProxy::applicationWithBundleIdentifier(identity).realPlayerPosition(), kElapsedInput);
    }
    if (state == state_)
        return;
    state_ = std::move(state);
    set(state_, kStateInput);
}

void PlaybackFeeder::set(const InputValue& value, const char* key)
{
    for (const auto& weak : views_)
        if (const auto view = weak.lock())
            view->setValueForInputKey(value, key);
}

} // namespace platform
