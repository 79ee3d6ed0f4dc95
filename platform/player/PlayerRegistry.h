#pragma once

#include "platform/player/PlayerModel.h"

#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::player {

// Every player of every source, and the one rule that chooses which of them an identity's proxy speaks for.
// A source adds each of its players when it appears and removes it when it goes; it fills the model in
// between. Lives on the GUI thread.
class PlayerRegistry {
public:
    void add(std::shared_ptr<const PlayerModel> player);
    void remove(const PlayerModel* player);

    // The player an identity's proxy speaks for, among the known ones: playing first, then one with
    // something to show (an idle mpv beside a paused VLC), then the most recently active. Null when none.
    // `among`, when given, leaves out the players it refuses.
    std::shared_ptr<const PlayerModel> chosen(
        std::string_view identity, const std::function<bool(const PlayerModel&)>& among = nullptr) const;
    // The playback rate of the chosen player (1 when none): what the player scripting does not tell, for
    // those that pass the position on (a display publishing to others).
    double rate(std::string_view identity) const;
    // Any player stands for the identity, known or not yet.
    bool running(std::string_view identity) const;
    std::vector<platform::RunningApplication> runningApplications() const;
    // Every registered player, by id (the presenter tells a player that left from one still here; listings).
    const std::vector<std::shared_ptr<const PlayerModel>>& players() const { return players_; }

private:
    // By id, so that equals are told apart the same way every time.
    std::vector<std::shared_ptr<const PlayerModel>> players_;
};

// The notification a source posts for its player (the keys the system's handlers read, platform/PlayerNames.h):
// the track's name, artist, album, length in milliseconds ("Duration" for Spotify, "Total Time" for the other
// player), the stream's title, and the play state. Posted from the same model the proxies answer from, the
// two never disagree.
platform::UserInfo userInfoOf(const PlayerModel& player);

// The order the chooser ranks players by; a source that chooses among chosen players ranks them the same.
bool ranksAbove(const PlayerModel& a, const PlayerModel& b);

// The player scripting and the workspace the system reads, answered from the registry at the moment of each
// read. The one adapter of every source: a new source adds players, not proxies.
std::shared_ptr<platform::PlayerScripting> scriptingOf(std::shared_ptr<const PlayerRegistry> registry);
std::shared_ptr<platform::Workspace> workspaceOf(std::shared_ptr<const PlayerRegistry> registry);

} // namespace platform::player
