#pragma once

#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"
#include "platform/mpris/PlayerFilter.h"

#include <memory>
#include <string>

namespace platform::mpris {

struct PlayerBackends {
    std::shared_ptr<platform::PlayerScripting> playerScripting;
    std::shared_ptr<platform::Workspace> workspace;
};

// Connects to the session bus and keeps a live mirror of every MPRIS2 player on it, posting the players'
// notifications on `center`. Call on the GUI thread once the Qt application object exists. Without a
// session bus it logs one line and answers as if no player were running. `players` leaves players out.
PlayerBackends startPlayerBackends(std::shared_ptr<platform::NotificationCenter> center, PlayerFilter players = {});

// --list-players: prints the players on the session bus; 0, or 1 when the bus cannot be asked. Needs the Qt
// application object, not a display.
int printSessionPlayers(const PlayerFilter& players);

} // namespace platform::mpris
