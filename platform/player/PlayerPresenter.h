#pragma once

#include "platform/player/ModelNowPlaying.h"
#include "platform/player/PlayerRegistry.h"

#include "platform/NotificationCenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::player {

struct PresenterOptions {
    int coalesceMs = 30; // a burst of changes for one player becomes one notification
    // A change of the length alone is posted at most once in this time (Chromium sends ~14 a second while a
    // page's audio loads).
    int lengthOnlyPostMs = 500;
    // A shown player paused or stopped this long hands the display back to the idle scene (0: never).
    std::int64_t idleAfterMs = std::int64_t {30} * 60 * 1000;
};

// The one place that tells the system what to show: it chooses each identity's player among every source's
// registered players (the registry's rule), and posts the identity's notification whenever what that player
// shows changes. Sources only fill their models and call changed(). It also hands the display over when the
// shown player leaves, and back to the idle scene after a long pause. Lives on the GUI thread.
class PlayerPresenter final : public QObject {
    Q_OBJECT
public:
    PlayerPresenter(std::shared_ptr<PlayerRegistry> registry, std::shared_ptr<platform::NotificationCenter> center,
        PresenterOptions options = {}, QObject* parent = nullptr);

    const std::shared_ptr<PlayerRegistry>& registry() const { return registry_; }

    // A source's model changed, or a player came or went: evaluated after the coalescing interval.
    void changed();
    // Before a source loses sight of its players without their leaving (a bus that went away): the shown
    // track stays, stopped, and whoever comes back takes the display as a newcomer.
    void keepShownStopped(const std::function<bool(const PlayerModel&)>& losing);

    // The model whose track the display shows: the chosen player of the identity posted last.
    std::shared_ptr<const PlayerModel> shown() const;
    // The user information an identity's notification would carry now (test and benchmark aid).
    std::optional<platform::UserInfo> currentUserInfo(std::string_view identity) const;
    // No evaluation and no held length change waiting.
    bool settled() const { return !evaluation_.isActive() && !lengthHold_.isActive(); }
    // Told after every evaluation, that is after any player's track, play state, position or rate may have
    // changed (the lyrics follow the clock this way).
    void setEvaluationListener(std::function<void()> listener) { evaluationListener_ = std::move(listener); }

private:
    struct Posted {
        platform::UserInfo userInfo;
        std::shared_ptr<const Artwork> artwork;
        bool hadTrack = false;
        std::weak_ptr<const PlayerModel> player; // the player it came from; empty when it came from none
        qint64 postedAtMs = 0;
        // Handed back to the idle scene after a long pause: what the player showed then. The player takes
        // the display again as soon as that changes.
        std::optional<platform::UserInfo> heldBack;
    };

    void evaluate();
    void evaluateIdentity(const std::string& identity);
    void post(const std::string& identity, Posted posted);
    void post(const std::string& identity, const std::shared_ptr<const PlayerModel>& player);
    bool shownPlayerLeft() const;
    void handOverFromLeaver();
    void updateIdleTimer();
    void handBackToIdle();
    bool registered(const std::shared_ptr<const PlayerModel>& player) const;

    std::shared_ptr<PlayerRegistry> registry_;
    std::shared_ptr<platform::NotificationCenter> center_;
    PresenterOptions options_;
    QTimer evaluation_;
    std::map<std::string, Posted> posted_;
    std::optional<std::string> lastPosted_;
    std::function<void()> evaluationListener_;
    QElapsedTimer sinceStart_;
    QTimer lengthHold_; // a length-only change waits for this before it is posted
    QTimer idleAfter_;
};

// NowPlaying from the presenter: the player the display shows, whatever its source, and its position clock;
// told of every evaluation.
class PresenterNowPlaying final : public ModelNowPlaying {
public:
    explicit PresenterNowPlaying(PlayerPresenter* presenter)
        : presenter_(presenter)
    {
    }
    ~PresenterNowPlaying() override { setChangeListener(nullptr); }
    void setChangeListener(std::function<void()> listener) override
    {
        if (presenter_)
            presenter_->setEvaluationListener(std::move(listener));
    }

private:
    const PlayerModel* shownPlayer() const override { return presenter_ ? presenter_->shown().get() : nullptr; }

    QPointer<PlayerPresenter> presenter_; // the application object owns it and may end it first
};

} // namespace platform::player
