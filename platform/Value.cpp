/*
 * Reads a loosely typed value as text or as a whole number, and prints a whole user information on
 * one line. Each conversion visits the variant and picks its branch by the exact type held, so a
 * bool is never taken for an integer. The narrower integer reading goes through the 64-bit one,
 * and the printed line takes its non-text values from the text form.
 */
#include "platform/Value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace platform {

namespace {

std::string realText(double value)
{
    // Handled before to_chars, which may put a sign on a NaN.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // Without a precision, to_chars writes the shortest digits that read back as the same double
    // (0.1 gives "0.1", 2.0 gives "2"), which fits well within 64 characters.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::int64_t truncateReal(double value)
{
    if (std::isnan(value))
        return 0;
    // Casting a double outside the integer's range is undefined behaviour, so NaN and both ends
    // are answered before the cast.
    constexpr double high = 9223372036854775807.0; // 2^63, the first double above the range
    if (value >= high)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -high)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value); // truncates toward zero
}

} // namespace

std::string textForm(const Value& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "(null)";
            else if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return realText(v);
            else
                return v.printedForm;
        },
        value);
}

std::int64_t integerValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign's side so that the minimum is reachable without overflow.
    std::int64_t result = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. With
            // -922337203685477580 so far, a digit 8 passes and gives exactly the minimum; a 9
            // moves the bound to -922337203685477579 and saturates.
            if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::numeric_limits<std::int64_t>::min();
            result = result * 10 - digit;
        } else {
            if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::numeric_limits<std::int64_t>::max();
            result = result * 10 + digit;
        }
    }
    // The first non-digit ends the number: "3.7" gives 3, and "-" or "abc" leaves 0.
    return result;
}

std::int64_t longLongValue(const Value& value)
{
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return integerValue(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? 1 : 0;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return v;
            else if constexpr (std::is_same_v<T, double>)
                return truncateReal(v);
            else
                return 0;
        },
        value);
}

std::int32_t intValue(const Value& value)
{
    // Clamped a second time here, so the text "3000000000" gives 2147483647 rather than a wrapped
    // negative number.
    const std::int64_t wide = longLongValue(value);
    if (wide > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (wide < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(wide);
}

std::string describe(const UserInfo& userInfo)
{
    std::string line = "{";
    bool first = true;
    for (const auto& [key, value] : userInfo) {
        line += first ? " " : "; ";
        first = false;
        line += key;
        line += " = ";
        // Quotes tell the text "1" from the number 1, as in { a = "1"; b = 1 }.
        if (std::holds_alternative<std::string>(value)) {
            line += '"';
            line += std::get<std::string>(value);
            line += '"';
        } else {
            line += textForm(value);
        }
    }
    // With no entries `first` is still true, and the result is "{}" without a space.
    line += first ? "}" : " }";
    return line;
}

} // namespace platform
