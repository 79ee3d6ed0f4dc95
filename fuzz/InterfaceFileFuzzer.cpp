// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The main interface file's parser, on arbitrary text. A description it accepts must be one the program can
// use, and writing it out again and reading that back must give the same description.

#include "FuzzApplication.h"
#include "FuzzInput.h"

#include "platform/PlatformError.h"
#include "platform/qt/QtInterfaceFile.h"

#include <string>

namespace {

using platform::qt::InterfaceDescription;

// Compares field by field, with the menu in order. The sizes are compared first, which keeps the
// index into b.menu in range below. A field added to the description has to be added both here and
// in written(), or the round trip will not check it.
bool sameDescription(const InterfaceDescription& a, const InterfaceDescription& b)
{
    if (a.delegateClass != b.delegateClass || a.windowTitle != b.windowTitle || a.windowWidth != b.windowWidth
        || a.windowHeight != b.windowHeight || a.windowResizable != b.windowResizable || a.menu.size() != b.menu.size())
        return false;
    for (std::size_t i = 0; i < a.menu.size(); ++i)
        if (a.menu[i].title != b.menu[i].title || a.menu[i].key != b.menu[i].key
            || a.menu[i].action != b.menu[i].action)
            return false;
    return true;
}

std::string written(const InterfaceDescription& description)
{
    // Produces the syntax the parser reads, one setting per line, such as "window.size = 800x600",
    // and one "menu" line per item in its original order.
    std::string text = "delegate = " + description.delegateClass + "\n";
    text += "window.title = " + description.windowTitle + "\n";
    text += "window.size = " + std::to_string(description.windowWidth) + "x" + std::to_string(description.windowHeight)
        + "\n";
    text += std::string("window.resizable = ") + (description.windowResizable ? "yes" : "no") + "\n";
    for (const auto& item : description.menu)
        text += "menu = " + item.title + " | " + item.key + " | " + item.action + "\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    InterfaceDescription description;
    try {
        // Only PlatformError counts as a refusal; an exception of another type leaves the target
        // and is reported by libFuzzer as a crash.
        description = platform::qt::parseInterfaceDescription(input.rest());
    } catch (const platform::PlatformError& refused) {
        // Refusing the text is a valid outcome, but the error must say something.
        FUZZ_CHECK(std::string_view(refused.what()).size() > 0);
        return 0;
    }
    FUZZ_CHECK(!description.delegateClass.empty());
    FUZZ_CHECK(description.windowWidth >= 1 && description.windowWidth <= 16384);
    FUZZ_CHECK(description.windowHeight >= 1 && description.windowHeight <= 16384);
    for (const auto& item : description.menu) {
        FUZZ_CHECK(!item.title.empty() && !item.key.empty());
        FUZZ_CHECK(item.action == "terminate" || item.action == "toggleFullScreen" || item.action == "leaveFullScreen");
    }
    // Stands outside the try block on purpose: if the parser refuses text written from a
    // description it has just accepted, the exception escapes and becomes a finding.
    FUZZ_CHECK(sameDescription(platform::qt::parseInterfaceDescription(written(description)), description));
    return 0;
}
