#pragma once

#include "platform/NotificationCenter.h"
#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <memory>

namespace platform::mpris {

class MprisWatcher;

struct PlayerBackends {
    std::shared_ptr<platform::PlayerScripting> playerScripting;
    std::shared_ptr<platform::Workspace> workspace;
    MprisWatcher* watcher = nullptr; // owned by the application object; feeders of other inputs follow it
};

// Connects to the session bus and keeps a live mirror of every MPRIS2 player on it, posting the players'
// notifications on `center`. Call on the GUI thread once the Qt application object exists. Without a
// session bus it logs one line and answers as if no player were running.
PlayerBackends startPlayerBackends(std::shared_ptr<platform::NotificationCenter> center);

} // namespace platform::mpris
