/*
 * Turns command texts into actions and carries them out on whichever player is shown at that
 * moment. A payload passes through parseCommand into a Command, and handle sends it either to act,
 * which uses the control hook of the shown player's model, or to the callback that switches the
 * scene. Until setShown has supplied a source, actions do nothing, while scene changes already
 * work.
 */
#include "platform/player/Controller.h"

#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/player/PlayerModel.h"

#include <utility>

namespace platform::player {

namespace {

// The space belongs to the prefix, so "compositions" or a bare "composition" does not match.
constexpr std::string_view kCompositionCommand = "composition ";

struct Named {
    std::string_view payload;
    Action action;
};
constexpr Named kCommands[] = {
    {"play_pause", Action::playPause},
    {"next", Action::next},
    {"previous", Action::previous},
};

} // namespace

std::optional<Command> parseCommand(std::string_view payload)
{
    // A trailing line break is what `mosquitto_pub -l` and many scripts send.
    while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r'))
        payload.remove_suffix(1);
    for (const Named& named : kCommands)
        if (payload == named.payload)
            return Command {named.action, {}};
    // Something must follow the prefix: "composition " with only a line break after it is 12
    // characters once stripped, no longer than the prefix, and is refused. The name is kept as
    // sent, inner and outer spaces included.
    if (payload.starts_with(kCompositionCommand) && payload.size() > kCompositionCommand.size())
        return Command {std::nullopt, std::string(payload.substr(kCompositionCommand.size()))};
    return std::nullopt;
}

// Play and pause lose their meaning on the way: parseCommand reads "play_pause" back as a toggle,
// without the check in act that leaves a player already in the wanted state alone.
std::string commandPayload(Action action)
{
    switch (action) {
    case Action::next:
        return "next";
    case Action::previous:
        return "previous";
    case Action::playPause:
    case Action::play:
    case Action::pause:
        break;
    }
    return "play_pause";
}

Controller::Controller(std::function<bool(const std::string& name)> switchComposition)
    : switchComposition_(std::move(switchComposition))
{
}

void Controller::act(Action action)
{
    const PlayerModel* player = shown_ ? shown_->shownModel() : nullptr;
    if (!player)
        return; // nothing shown: nothing to act on
    const bool playing = player->state == PlayState::playing;
    // The hook offers only a toggle, so a play while playing would pause. Returning before the
    // control check also means that a request with nothing to do is not logged.
    if ((action == Action::play && playing) || (action == Action::pause && !playing))
        return;
    if (!player->control) {
        // insert reports true only for an id not yet in the set, which gives one line per player
        // however often a key is pressed.
        if (reported_.insert(player->id).second)
            log("control: " + escapedLogLine(player->displayName.empty() ? player->id : player->displayName)
                + " cannot be controlled from the display (its source offers no control); keys and commands leave "
                  "it alone");
        return;
    }
    switch (action) {
    case Action::playPause:
    case Action::play:
    case Action::pause:
        player->control->playPause();
        break;
    case Action::next:
        player->control->next();
        break;
    case Action::previous:
        player->control->previous();
        break;
    }
}

void Controller::handle(const Command& command)
{
    if (command.action) {
        act(*command.action);
        return;
    }
    // An empty callback drops the command silently; the log line is for a callback that found no
    // such scene. The name is escaped because it comes from the payload.
    if (switchComposition_ && !switchComposition_(command.composition))
        log("control: no composition is called " + escapedLogLine(command.composition)
            + " (ravezavo --list-compositions lists those there are)");
}

} // namespace platform::player
