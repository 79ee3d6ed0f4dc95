/*
 * Makes text fit for a log in two ways: one function rewrites a whole line character by character
 * up to a byte limit, the other quotes a single value byte by byte with no limit.
 */
#include "platform/LogLine.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

std::string hexEscape(unsigned char byte)
{
    // Holds the backslash, the x, two digits and the terminating NUL.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    return escape;
}

std::string unicodeEscape(char32_t codePoint)
{
    // Six characters and the NUL fit, as the caller passes code points no higher than 0x2029.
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
        // A length of zero marks a byte that doesn't decode; it is escaped alone and the loop
        // moves on by one, so decoding resumes at the next byte.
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
        // Pieces are added whole or not at all, so neither a character nor an escape is split. The
        // marker comes on top of the limit and counts input bytes: with a limit of 4, "ab", a tab
        // and "cd" give "ab\t [2 more bytes not logged]".
        if (result.size() + piece.size() > maximumBytes) {
            result += " [" + std::to_string(line.size() - at) + " more bytes not logged]";
            return result;
        }
        result += piece;
        at += length == 0 ? 1 : length;
    }
    return result;
}

std::string quotedForLog(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        // Plain char may be signed; as unsigned, bytes from 0x80 up fail both range tests and pass
        // unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            quoted += "\\x";
            // The high half comes first: 0x1b gives digits 1 and b.
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xf];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace platform
