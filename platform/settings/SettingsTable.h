#pragma once

#include "platform/settings/Settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

// One setting: its name (the key in the settings file, --name on the command line), the form of its value,
// its default and help as --help and the README show them, and how a value is checked and stored.
struct SettingRow {
    enum class Kind {
        value, // key = VALUE, --name VALUE
        onOff, // key = on|off, --name and --no-name
        action, // on the command line only: --name, and the program does that instead of showing anything
    };

    std::string name;
    Kind kind = Kind::value;
    std::string valueForm; // "PATH", "NAME,...", "on|off"
    std::string defaultText;
    std::string help;
    // Stores `value` into the settings; answers the accepted forms when the value is not one of them.
    // Relative paths are taken from `baseDirectory` (the settings file's folder, or the working directory).
    std::function<std::optional<std::string>(Settings&, std::string_view value, const std::string& baseDirectory)>
        apply;
    // A secret: taken from the settings file only (every user of the machine can read a program's command
    // line), and its value is never repeated in a line about it.
    bool secret = false;
    // A value that may carry a secret in an address (scheme://PASSWORD@host): such a value is refused on the
    // command line like a secret, the rest of the row taken there as usual.
    bool secretInAddress = false;
};

// Every setting, in the order --help lists them.
const std::vector<SettingRow>& settingsTable();
const SettingRow* findSetting(std::string_view name);

// Whether `text` is a scene's name, as composition = NAME takes it (and a scene's folder is called), rather
// than a path: letters, digits, "-", "_" and "." (not first), at most 64, not ending in ".qtz".
bool isCompositionName(std::string_view text);

} // namespace platform::settings
