#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// What one log line may carry, in bytes: a title a player sends can be megabytes long, and a log that
// takes it whole stalls the display while it writes and fills the disk.
inline constexpr std::size_t kLogLineMaximumBytes = 4096;

// A line made safe to write to a terminal or syslog: line breaks (LF, CR) and NUL become spaces, so one
// event stays one line; every other control character (C0 such as ESC, DEL, C1, U+2028 and U+2029) and
// every byte that is not valid UTF-8 is written as an escape (\x1b, \u2028); a longer line is cut at a
// character boundary and ends with a marker that says how much was left out.
std::string escapedLogLine(std::string_view line, std::size_t maximumBytes = kLogLineMaximumBytes);

// A text from outside (a settings file, a command line, a broker, a player) as it may appear inside a log
// line: quoted, with quotes, backslashes and control characters escaped, so where it ends is never in doubt.
std::string quotedForLog(std::string_view text);

} // namespace platform
