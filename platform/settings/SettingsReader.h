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

// What a display's settings must hold together before anything starts, beyond each value's own check: a
// follower needs a broker, a password on the broker needs a user name, and a password file must give a
// password (read here, into settings.mqttPassword). A failed check sets exitCode 2 and errorLine; the file's
// contents never reach either. --list-players needs none of this and is not checked.
void checkBeforeShowing(StartUp& startUp);

// The password from the settings' password file (its first line), or why it cannot be had: the file's path
// in the reason, never a byte of what it holds.
struct Password {
    std::optional<std::string> password;
    std::string error;
};
Password readPasswordFile(const std::string& path);

// The settings file that readStartUp reads, or absent when there is none.
std::optional<std::string> settingsFilePath();

} // namespace platform::settings
