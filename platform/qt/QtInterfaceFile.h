// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::qt {

// The main interface file: which delegate class the application makes, what its main window looks like at
// launch, and the menu's items with their keys. A small line format of our own:
//
//   # a comment
//   delegate = AppDelegate
//   window.title = ravezavo
//   window.size = 1280x720
//   window.resizable = yes
//   menu = Quit ravezavo | Ctrl+Q | terminate
//
// Keys are written as Qt writes key sequences ("Ctrl+Q", "F11", "Escape"); the actions are terminate,
// toggleFullScreen and leaveFullScreen.
struct InterfaceDescription {
    struct MenuItem {
        std::string title;
        std::string key;
        std::string action;
    };

    std::string delegateClass;
    std::string windowTitle = "ravezavo";
    int windowWidth = 1280;
    int windowHeight = 720;
    bool windowResizable = true;
    std::vector<MenuItem> menu;
};

// Reads the description from the file's text; a line it does not understand raises a PlatformError that
// names the line.
InterfaceDescription parseInterfaceDescription(std::string_view text);

// Reads the file at `path`; a missing or unreadable file raises a PlatformError.
InterfaceDescription loadInterfaceFile(const std::string& path);

} // namespace platform::qt
