// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/DispatchBoundary.h"
#include "platform/Log.h"

#include <exception>
#include <string>

namespace platform {

void runAtDispatchBoundary(std::string_view what, const std::function<void()>& callback) noexcept
{
    try {
        callback();
    } catch (const std::exception& error) {
        try {
            logs::display.error(std::string(what) + ": uncaught failure: " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logs::display.error(std::string(what) + ": uncaught failure of an unknown kind");
        } catch (...) {
        }
    }
}

} // namespace platform
