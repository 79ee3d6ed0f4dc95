#pragma once

#include "platform/settings/Settings.h"

#include <optional>
#include <string>
#include <vector>

#include <QStringList>

namespace platform::settings {

// What start-up does with the settings file and the command line.
struct StartUp {
    Settings settings;
    // Lines for the log once it is up: unknown keys, a file that cannot be read, arguments ignored.
    std::vector<std::string> warnings;
    // Set when the program ends here: 0 after --help or --version (with `output` for standard output), 2
    // after a bad value (with `errorLine` for standard error).
    std::optional<int> exitCode;
    std::string output;
    std::string errorLine;
};

// Reads the settings file ($XDG_CONFIG_HOME/ravezavo/ravezavo.conf, then each of $XDG_CONFIG_DIRS; the
// first one found) and then the command line, whose options of the same names override the file. The
// toolkit's own options (-platform, -qwindowgeometry, ...) are left for the toolkit. Needs no application
// object and no display.
StartUp readStartUp(const QStringList& arguments);
StartUp readStartUp(int argc, char** argv);

// For a start-up that ends before the program shows anything: prints its output or its error line, and
// answers the exit code.
int reportEarlyExit(const StartUp& startUp);

// The settings file that readStartUp reads, or absent when there is none.
std::optional<std::string> settingsFilePath();

} // namespace platform::settings
