// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one kind of failure that the platform raises. Backends throw it (or a type derived from it); the
// system's artwork operations catch exactly this type and let anything else pass.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
