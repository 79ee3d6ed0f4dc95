#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The program's one UTF-8 decoder (the log's escaping and the lyrics' reading both use it): the length of
// the well-formed sequence at the start of `text` and its code point, or 0 when the first byte does not start
// one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short, empty).
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint);
// `codePoint` (at most U+10FFFF, no surrogate) appended to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace platform
