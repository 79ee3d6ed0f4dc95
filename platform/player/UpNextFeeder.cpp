/*
 * Copies the shown player's next track into a composition view's title and artist inputs. Each
 * change of the shown player runs refresh(), which sends only the values that differ from those
 * the view last accepted and sets a timer when the view refuses one.
 */
#include "platform/player/UpNextFeeder.h"

#include "platform/CompositionInputs.h"
#include "platform/player/PlayerModel.h"

namespace platform::player {

namespace {

// A view refuses inputs until its composition is loaded: what it refused is set again this much later.
constexpr double kRetrySeconds = 0.25;

} // namespace

UpNextFeeder::UpNextFeeder(std::shared_ptr<platform::NowPlaying> shown)
    : shown_(std::move(shown))
{
}

UpNextFeeder::~UpNextFeeder()
{
    if (shown_)
        shown_->setChangeListener(nullptr);
    if (retry_)
        retry_->invalidate();
}

void UpNextFeeder::start()
{
    // The weak pointer needs a feeder already owned by a shared_ptr; otherwise it stays empty and
    // the listener does nothing.
    if (shown_)
        shown_->setChangeListener([weak = weak_from_this()] {
            if (const auto feeder = weak.lock())
                feeder->refresh();
        });
    refresh();
}

void UpNextFeeder::attachView(std::weak_ptr<platform::CompositionView> view)
{
    view_ = std::move(view);
    // A new view has accepted nothing yet, so both inputs are sent again.
    set_ = {};
    refresh();
}

void UpNextFeeder::refresh()
{
    const PlayerModel* shown = shown_ ? shown_->shownModel() : nullptr;
    std::optional<NextTrack> next;
    if (shown && shown->track && shown->state != PlayState::stopped)
        next = shown->next;
    const std::optional<std::string> title = next ? next->title : std::nullopt;
    // An artist without a title is no next track to show.
    const std::optional<std::string> artist = title && next ? next->artist : std::nullopt;
    // A single & so that both inputs are tried even when one is refused.
    const bool accepted = set(0, title) & set(1, artist);
    if (accepted || view_.expired() || (retry_ && retry_->isValid()))
        return;
    retry_ = platform::Timer::scheduledTimerWithTimeInterval(
        kRetrySeconds, nullptr,
        [weak = weak_from_this()](platform::Timer&) {
            if (const auto feeder = weak.lock())
                feeder->refresh();
        },
        false);
}

bool UpNextFeeder::set(std::size_t input, const std::optional<std::string>& value)
{
    // The outer optional tells never set from set to no value, so a first clearing is still sent.
    if (set_[input].has_value() && *set_[input] == value)
        return true;
    const auto view = view_.lock();
    // Nothing is recorded without a view, and no retry is needed: attachView refreshes.
    if (!view)
        return true;
    platform::InputValue converted;
    if (value)
        converted = *value;
    const std::string key(platform::kUpNextInputs[input].key);
    if (!view->setValueForInputKey(converted, key))
        return false;
    set_[input] = value;
    return true;
}

} // namespace platform::player
