#pragma once

#include "platform/NowPlaying.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform::player {

// What a key on the display or a command from the broker asks for.
enum class Action {
    playPause,
    play, // plays when paused or stopped, leaves a playing player alone (a remote's Play)
    pause, // pauses when playing, leaves the others alone (a remote's Pause)
    next,
    previous,
};

// A command as the room's command topic carries it: "play_pause", "next", "previous" or
// "composition NAME". Absent for anything else.
struct Command {
    std::optional<Action> action;
    std::string composition; // set for "composition NAME"
};
std::optional<Command> parseCommand(std::string_view payload);
// The payload of an action, as parseCommand reads it (play and pause are sent as play_pause).
std::string commandPayload(Action action);

// Acts on the player the display shows, through its own source (the control hook its model carries), beside
// the system's classes. A player whose source cannot control it is one log line the first time it is asked.
// Lives on the GUI thread.
class Controller {
public:
    // `switchComposition` shows the scene of that name (composition NAME); false when there is none.
    explicit Controller(std::function<bool(const std::string& name)> switchComposition);
    // Where the shown player comes from: the source's NowPlaying, once the source runs.
    void setShown(std::shared_ptr<const platform::NowPlaying> shown) { shown_ = std::move(shown); }

    void act(Action action);
    void handle(const Command& command);

private:
    std::shared_ptr<const platform::NowPlaying> shown_;
    std::function<bool(const std::string&)> switchComposition_;
    std::set<std::string> reported_; // players said once to be out of reach
};

} // namespace platform::player
