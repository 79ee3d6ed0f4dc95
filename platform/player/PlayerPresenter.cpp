#include "platform/player/PlayerPresenter.h"

#include "platform/Log.h"
#include "platform/PlayerNames.h"

#include <algorithm>

namespace platform::player {

namespace {

const char* const kIdentities[] = {platform::kOtherPlayerIdentity, platform::kSpotifyIdentity};

const char* notificationName(std::string_view identity)
{
    return identity == platform::kSpotifyIdentity ? platform::kSpotifyNotification : platform::kOtherPlayerNotification;
}

const platform::Value& valueOf(const platform::UserInfo& info, const char* key)
{
    static const platform::Value absent;
    const auto found = info.find(key);
    return found == info.end() ? absent : found->second;
}

// The two differ in nothing but the track's length.
bool onlyLengthDiffers(const platform::UserInfo& a, const platform::UserInfo& b)
{
    if (a == b)
        return false;
    for (const char* key : {platform::userinfo::kTotalTime, platform::userinfo::kDuration}) {
        platform::UserInfo left = a;
        platform::UserInfo right = b;
        left.erase(key);
        right.erase(key);
        if (left != right)
            continue;
        // The other length key must not be what differs.
        const char* other
            = key == platform::userinfo::kTotalTime ? platform::userinfo::kDuration : platform::userinfo::kTotalTime;
        if (valueOf(a, other) == valueOf(b, other))
            return true;
    }
    return false;
}

bool isPlaying(const platform::UserInfo& info)
{
    return valueOf(info, platform::userinfo::kPlayerState)
        == platform::Value(std::string(platform::userinfo::kPlaying));
}

} // namespace

PlayerPresenter::PlayerPresenter(std::shared_ptr<PlayerRegistry> registry,
    std::shared_ptr<platform::NotificationCenter> center, PresenterOptions options, QObject* parent)
    : QObject(parent)
    , registry_(std::move(registry))
    , center_(std::move(center))
    , options_(options)
{
    sinceStart_.start();
    evaluation_.setSingleShot(true);
    evaluation_.setInterval(options_.coalesceMs);
    connect(&evaluation_, &QTimer::timeout, this, &PlayerPresenter::evaluate);
    lengthHold_.setSingleShot(true);
    connect(&lengthHold_, &QTimer::timeout, this, &PlayerPresenter::changed);
    idleAfter_.setSingleShot(true);
    connect(&idleAfter_, &QTimer::timeout, this, &PlayerPresenter::handBackToIdle);
}

void PlayerPresenter::changed()
{
    // Not restarted by later changes: a steady stream of them still gives a notification every interval.
    if (!evaluation_.isActive())
        evaluation_.start();
}

bool PlayerPresenter::registered(const std::shared_ptr<const PlayerModel>& player) const
{
    const auto& players = registry_->players();
    return player && std::find(players.begin(), players.end(), player) != players.end();
}

std::shared_ptr<const PlayerModel> PlayerPresenter::shown() const
{
    return lastPosted_ ? registry_->chosen(*lastPosted_) : nullptr;
}

std::optional<platform::UserInfo> PlayerPresenter::currentUserInfo(std::string_view identity) const
{
    const auto player = registry_->chosen(identity);
    if (!player)
        return std::nullopt;
    return userInfoOf(*player);
}

void PlayerPresenter::keepShownStopped(const std::function<bool(const PlayerModel&)>& losing)
{
    if (!lastPosted_)
        return;
    Posted& shown = posted_[*lastPosted_];
    const auto player = shown.player.lock();
    if (!player || !losing(*player))
        return;
    Posted stopped = shown;
    stopped.player.reset();
    stopped.heldBack.reset();
    stopped.userInfo[platform::userinfo::kPlayerState] = std::string(platform::userinfo::kStopped);
    if (stopped.userInfo != shown.userInfo)
        post(*lastPosted_, std::move(stopped));
    else
        shown.player.reset();
}

void PlayerPresenter::evaluate()
{
    if (shownPlayerLeft())
        handOverFromLeaver();
    for (const char* identity : kIdentities)
        evaluateIdentity(identity);
    if (evaluationListener_)
        evaluationListener_();
}

bool PlayerPresenter::shownPlayerLeft() const
{
    if (!lastPosted_)
        return false;
    const Posted& shown = posted_.at(*lastPosted_);
    if (!shown.hadTrack)
        return false;
    const std::weak_ptr<const PlayerModel> none;
    if (!shown.player.owner_before(none) && !none.owner_before(shown.player))
        return false; // it came from no player: nothing can leave
    return !registered(shown.player.lock());
}

void PlayerPresenter::handOverFromLeaver()
{
    // Another player with a track takes the display, even a paused one: a playing one first, then the most
    // recently active. With none, the idle scene: the last track must not stay as if it were paused.
    std::shared_ptr<const PlayerModel> best;
    std::string bestIdentity = *lastPosted_;
    for (const char* identity : kIdentities) {
        const auto candidate = registry_->chosen(identity);
        if (!candidate || !candidate->track)
            continue;
        if (!best || ranksAbove(*candidate, *best)) {
            best = candidate;
            bestIdentity = identity;
        }
    }
    if (best) {
        post(bestIdentity, best);
        return;
    }
    Posted none;
    none.userInfo[platform::userinfo::kPlayerState] = std::string(platform::userinfo::kStopped);
    post(*lastPosted_, std::move(none));
}

void PlayerPresenter::evaluateIdentity(const std::string& identity)
{
    const auto player = registry_->chosen(identity);
    if (!player)
        return; // none answers yet, or the last one left (evaluate handled that if it was shown)
    const auto posted = posted_.find(identity);
    platform::UserInfo info = userInfoOf(*player);
    const auto& artwork = player->artwork;
    const bool hasTrack = player->track.has_value();
    const bool samePlayer = posted != posted_.end() && posted->second.player.lock() == player;
    if (samePlayer) {
        const Posted& last = posted->second;
        if (last.heldBack.value_or(last.userInfo) == info && last.artwork == artwork)
            return;
    }
    if (!hasTrack) {
        // Nothing shown that could be cleared (Spotify sends empty metadata after start-up until the next
        // track; mpv --idle starts with nothing).
        if (posted == posted_.end() || !posted->second.hadTrack)
            return;
        Posted none {info, nullptr, false, player};
        if (lastPosted_ != identity) {
            posted_[identity] = std::move(none); // not on the display: nothing to take off it
            return;
        }
        // The shown player stopped with nothing loaded, or reached the end of its playlist.
        post(identity, std::move(none));
        return;
    }
    // A player found paused at start-up, or arriving paused, does not take the display from another (one
    // already shown goes on being shown, stalled or paused).
    if (!samePlayer && player->activity == 0 && player->state != PlayState::playing)
        return;
    if (player->awaitingArtwork && player->awaitingArtwork())
        return; // its artwork or its deadline asks again
    if (samePlayer && !posted->second.heldBack && posted->second.artwork == artwork
        && onlyLengthDiffers(posted->second.userInfo, info)) {
        const qint64 since = sinceStart_.elapsed() - posted->second.postedAtMs;
        if (since < options_.lengthOnlyPostMs) {
            if (!lengthHold_.isActive())
                lengthHold_.start(static_cast<int>(options_.lengthOnlyPostMs - since));
            return;
        }
    }
    post(identity, player);
}

void PlayerPresenter::post(const std::string& identity, const std::shared_ptr<const PlayerModel>& player)
{
    post(identity, Posted {userInfoOf(*player), player->artwork, player->track.has_value(), player});
}

void PlayerPresenter::post(const std::string& identity, Posted posted)
{
    posted.postedAtMs = sinceStart_.elapsed();
    platform::UserInfo userInfo = posted.userInfo;
    posted_[identity] = std::move(posted);
    lastPosted_ = identity;
    updateIdleTimer();
    if (center_)
        center_->postNotification(platform::Notification {notificationName(identity), std::move(userInfo)});
}

void PlayerPresenter::updateIdleTimer()
{
    const Posted& shown = posted_.at(*lastPosted_);
    if (options_.idleAfterMs > 0 && shown.hadTrack && !shown.heldBack && !isPlaying(shown.userInfo)) {
        // QTimer counts in int milliseconds: beyond that is as good as never.
        idleAfter_.start(static_cast<int>(std::min<std::int64_t>(options_.idleAfterMs, 0x7fffffff)));
        return;
    }
    idleAfter_.stop();
}

void PlayerPresenter::handBackToIdle()
{
    if (!lastPosted_)
        return;
    const Posted& shown = posted_.at(*lastPosted_);
    if (!shown.hadTrack || shown.heldBack || isPlaying(shown.userInfo))
        return;
    platform::log("nothing has played for a while: the display shows its idle scene until a player plays");
    Posted idle {{}, shown.artwork, false, shown.player};
    idle.userInfo[platform::userinfo::kPlayerState] = valueOf(shown.userInfo, platform::userinfo::kPlayerState);
    idle.heldBack = shown.userInfo;
    post(*lastPosted_, std::move(idle));
}

} // namespace platform::player
