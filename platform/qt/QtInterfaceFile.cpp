// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/QtInterfaceFile.h"

#include "platform/PlatformError.h"

#include <QKeySequence>
#include <QString>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace platform::qt {

namespace {

// The names are matched exactly, case included. The message in menuItem spells them out by hand
// and QtWindow::performAction compares against the same words, so a change here has to be made in
// all three places.
constexpr std::array kActions {"terminate", "toggleFullScreen", "leaveFullScreen"};
constexpr int kLargestWindowSide = 16384;

// Returns a view into the caller's characters, not a copy. Stripping the carriage return lets
// files with CRLF line ends parse like any other.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

[[noreturn]] void refuse(int lineNumber, const std::string& why)
{
    throw PlatformError("line " + std::to_string(lineNumber) + ": " + why);
}

int side(std::string_view text, int lineNumber)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end has to be checked too:
    // "1280px" yields 1280 but stops at the p and is refused. So is "1280 x 720", whose left side
    // still has its space.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > kLargestWindowSide)
        refuse(lineNumber, "a window side must be a whole number from 1 to " + std::to_string(kLargestWindowSide));
    return value;
}

InterfaceDescription::MenuItem menuItem(std::string_view value, int lineNumber)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto bar = value.find('|');
        // With no bar left, substr takes the whole rest, so the last part needs no case of its
        // own. A bar at the end of the line adds an empty fourth part, and the item is refused.
        parts.push_back(trimmed(value.substr(0, bar)));
        if (bar == std::string_view::npos)
            break;
        value.remove_prefix(bar + 1);
    }
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
        refuse(lineNumber, "a menu item is written \"title | key | action\"");
    InterfaceDescription::MenuItem item {std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
    const QKeySequence key = QKeySequence::fromString(QString::fromStdString(item.key), QKeySequence::PortableText);
    // fromString marks a key it cannot read as Key_unknown instead of failing, and accepts
    // sequences such as "Ctrl+K, Ctrl+C", whose count is 2. One combination is required because
    // QtWindow compares a binding with a single key press.
    if (key.isEmpty() || key.count() != 1 || key[0].key() == Qt::Key_unknown)
        refuse(lineNumber, "\"" + item.key + "\" is not a key");
    bool known = false;
    for (const char* action : kActions)
        known = known || item.action == action;
    if (!known)
        refuse(
            lineNumber, "unknown action \"" + item.action + "\" (known: terminate, toggleFullScreen, leaveFullScreen)");
    return item;
}

} // namespace

InterfaceDescription parseInterfaceDescription(std::string_view text)
{
    InterfaceDescription description;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Takes the newline along with the line; a last line without one empties text and ends the
        // loop. Counting before the skip below keeps blank and comment lines in the numbers that
        // errors report.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        // The first equals sign splits the line, so a value may contain more of them:
        // "window.title = a = b" gives the title "a = b".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            refuse(lineNumber, "expected \"name = value\"");
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // A setting given twice keeps its last value, while each menu line adds another item.
        if (name == "delegate") {
            if (value.empty())
                refuse(lineNumber, "the delegate needs a class name");
            description.delegateClass = std::string(value);
        } else if (name == "window.title") {
            description.windowTitle = std::string(value);
        } else if (name == "window.size") {
            const auto x = value.find('x');
            if (x == std::string_view::npos)
                refuse(lineNumber, "the window size is written WIDTHxHEIGHT");
            description.windowWidth = side(value.substr(0, x), lineNumber);
            description.windowHeight = side(value.substr(x + 1), lineNumber);
        } else if (name == "window.resizable") {
            if (value != "yes" && value != "no")
                refuse(lineNumber, "window.resizable is yes or no");
            description.windowResizable = value == "yes";
        } else if (name == "menu") {
            description.menu.push_back(menuItem(value, lineNumber));
        } else {
            refuse(lineNumber, "unknown setting \"" + std::string(name) + "\"");
        }
    }
    // The delegate is the one setting without a usable default, so an empty text is refused here,
    // with no line to name.
    if (description.delegateClass.empty())
        throw PlatformError("the file names no delegate class (delegate = ...)");
    return description;
}

InterfaceDescription loadInterfaceFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw PlatformError("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    try {
        // The temporary string lives until the call returns, which is enough because the
        // description holds copies, not views.
        return parseInterfaceDescription(text.str());
    } catch (const PlatformError& error) {
        throw PlatformError(path + ": " + error.what());
    }
}

} // namespace platform::qt
