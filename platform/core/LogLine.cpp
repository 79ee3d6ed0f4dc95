/*
 * Turns any bytes into text that stays on one log line. The input is walked one UTF-8 sequence at
 * a time: decodeUtf8 gives its length and code point, escapedLogLine chooses what to write for it,
 * and two helpers spell out bytes and code points that must not be written as they are. A piece is
 * added whole or not at all, so the limit never splits a character or an escape.
 */
#include "platform/LogLine.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point, or 0 when the
// first byte does not start one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint)
{
    // The text must not be empty, as its first byte is read unchecked; the caller's loop sees to
    // that.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The smallest value for each length rules out overlong forms: C0 AF decodes to 0x2F, below
    // 0x80, and is refused.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

std::string hexEscape(unsigned char byte)
{
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    return escape;
}

std::string unicodeEscape(char32_t codePoint)
{
    // Room for six characters and the terminator; the highest code point passed in is 0x2029.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
    return escape;
}

} // namespace

std::string escapedLogLine(std::string_view line, std::size_t maximumBytes)
{
    std::string result;
    result.reserve(std::min(line.size(), maximumBytes) + 16);
    std::size_t at = 0;
    while (at < line.size()) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(line.substr(at), codePoint);
        std::string piece;
        if (length == 0)
            piece = hexEscape(static_cast<unsigned char>(line[at]));
        else if (codePoint == '\n' || codePoint == '\r' || codePoint == 0)
            piece = " ";
        else if (codePoint == '\t')
            piece = "\\t";
        else if (codePoint < 0x20 || codePoint == 0x7F)
            piece = hexEscape(static_cast<unsigned char>(codePoint));
        else if ((codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029)
            piece = unicodeEscape(codePoint);
        else
            piece.assign(line.substr(at, length));
        // The note itself comes on top of the limit: "abcdef" with a limit of 4 gives "abcd [2
        // more bytes not logged]".
        if (result.size() + piece.size() > maximumBytes) {
            result += " [" + std::to_string(line.size() - at) + " more bytes not logged]";
            return result;
        }
        result += piece;
        // A bad byte is skipped alone, so good text right after it is kept.
        at += length == 0 ? 1 : length;
    }
    return result;
}

} // namespace platform
