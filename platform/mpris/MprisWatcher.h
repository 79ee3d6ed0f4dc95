#pragma once

#include "platform/mpris/ArtworkLoader.h"
#include "platform/mpris/MprisPlayer.h"

#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::mpris {

// The two player identities the system knows, and how MPRIS2 players map onto them.
enum class Identity { iTunes, spotify };
inline constexpr const char* kITunesIdentity = "com.apple.iTunes";
inline constexpr const char* kSpotifyIdentity = "com.spotify.client";

// The identity a bus name stands for: Spotify and clients of the same service (also instance-suffixed),
// every other MPRIS2 player as iTunes; none for playerctld (it mirrors another player, which is on the bus
// itself) and for names that are no MPRIS2 player.
std::optional<Identity> identityOfBusName(const QString& busName);

// Watches the bus for MPRIS2 players, keeps a mirror of each, answers the player scripting and the
// workspace from the mirrors, and posts each identity's notification on the center when what it shows
// changes. Lives on the GUI thread; nothing in it waits for a player.
class MprisWatcher final : public QObject {
    Q_OBJECT
public:
    MprisWatcher(QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options = {},
        QObject* parent = nullptr);
    ~MprisWatcher() override;

    std::shared_ptr<platform::PlayerScripting> playerScripting();
    std::shared_ptr<platform::Workspace> workspace();

    // The player an identity's proxy speaks for: playing over paused, then the most recently active.
    const MprisPlayer* selectedPlayer(Identity identity) const;
    bool isRunning(Identity identity) const;
    std::vector<platform::RunningApplication> runningApplications() const;

    // The user information an identity's notification would carry now (test and benchmark aid).
    std::optional<platform::UserInfo> currentUserInfo(Identity identity) const;
    // Nothing is in flight: no call to a player or the bus, no artwork fetch, no notification waiting.
    bool settled() const;

    // The player whose track the display shows: the selected player of the identity posted last.
    const MprisPlayer* shownPlayer() const;
    // Told after every evaluation, that is after any player's track, play state, position or rate may have
    // changed (the lyrics follow the clock this way).
    void setEvaluationListener(std::function<void()> listener) { evaluationListener_ = std::move(listener); }

private slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Posted {
        platform::UserInfo userInfo;
        std::shared_ptr<const LoadedArtwork> artwork;
        bool hadTrack = false;
    };

    void listNames();
    void askOwner(const QString& name);
    void addPlayer(const QString& name, const QString& owner);
    void removePlayer(const QString& name);
    void scheduleEvaluation();
    void evaluate();
    void evaluateIdentity(Identity identity);
    void post(
        Identity identity, platform::UserInfo userInfo, std::shared_ptr<const LoadedArtwork> artwork, bool hasTrack);
    platform::UserInfo userInfoOf(Identity identity, const MprisPlayer& player) const;

    QDBusConnection bus_;
    std::shared_ptr<platform::NotificationCenter> center_;
    BackendOptions options_;
    ArtworkLoader artworkLoader_;
    std::map<QString, std::unique_ptr<MprisPlayer>> players_;
    std::map<QString, std::uint64_t> nameEvents_; // owner changes seen per name, to drop stale answers
    int busCallsPending_ = 0;
    QTimer evaluation_;
    std::map<Identity, Posted> posted_;
    std::optional<Identity> lastPosted_;
    std::function<void()> evaluationListener_;
};

// The entry point with its parts exposed: a given bus and options (tests use a private bus).
struct PlayerBackends;
PlayerBackends startPlayerBackends(
    QDBusConnection bus, std::shared_ptr<platform::NotificationCenter> center, BackendOptions options, QObject* owner);

} // namespace platform::mpris
