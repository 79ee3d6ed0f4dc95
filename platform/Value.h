// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// A text that may be absent; absent and empty are different things.
using Text = std::optional<std::string>;

// Anything a poster sends that is none of the plain kinds; it keeps only its printed form.
struct OpaqueValue {
    std::string printedForm;
    bool operator==(const OpaqueValue&) const = default;
};

// A value as a notification's poster or a composition's output hands it over.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool, OpaqueValue>;

// A notification's user information: text keys to values, as the poster published them.
using UserInfo = std::map<std::string, Value>;

// The "%@" text form: a text gives itself, absent gives "(null)", a number its usual decimal form
// (true/false as 1/0), anything else its printed form.
std::string textForm(const Value& value);

// The value as a signed 64-bit whole number: absent is 0, a real number truncates toward zero (saturating at
// the ends of the range, NaN gives 0), a text that begins with a number gives that number (see integerValue),
// true/false give 1/0, anything else 0.
std::int64_t longLongValue(const Value& value);

// The same as longLongValue, narrowed to 32 bits the way a number's intValue narrows it (saturating).
std::int32_t intValue(const Value& value);

// The number a text begins with: leading blanks skipped, an optional sign, then decimal digits; 0 when the
// text does not begin with a number; saturating at the ends of the signed 64-bit range.
std::int64_t integerValue(std::string_view text);

// A stable, readable one-line layout of a whole user information: every key with its value, keys sorted.
std::string describe(const UserInfo& userInfo);

} // namespace platform
