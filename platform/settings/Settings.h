#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::settings {

// What the settings file and the command line chose, typed and checked, handed to the backends at start-up.
// The system's own classes never see it: each backend takes the fields it needs.
struct Settings {
    // Players: follow only these (empty: every player), and never these. A name matches a player's bus-name
    // suffix or its Identity, case-insensitive, a prefix being enough.
    std::vector<std::string> players;
    std::vector<std::string> ignorePlayers;

    // Another composition than the bundle's (an absolute path), and whether to reload it at every save.
    std::optional<std::string> composition;
    bool watchComposition = false;

    // Audio inputs for the composition from what the default output plays (its monitor, never a microphone).
    bool audio = true;

    // Print the players on the bus and exit instead of showing anything.
    bool listPlayers = false;
};

} // namespace platform::settings
