/*
 * Checks how log lines come out on standard error and how Qt's messages get into the platform log.
 * Most cases call SystemLog::folded directly with awkward bytes and compare the text it returns,
 * while one goes through write and catches the real output in a temporary file. The last test
 * swaps process-wide state, the installed backends and Qt's message handler, and puts both back
 * before it checks its result.
 */
#include "platform/qt/SystemLog.h"
#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/LogLine.h"

#include <QTemporaryFile>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

using platform::qt::SystemLog;

namespace {

// What `write` puts on standard error, caught in a file.
std::string standardErrorOf(const std::function<void()>& write)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Text already buffered must go out to the real standard error first, or it would end up in
    // the capture.
    std::fflush(stderr);
    // The redirection works on the descriptor, so output is caught whether it goes through stdio
    // or straight to the descriptor. The duplicate is the only way back to the original target.
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    write();
    // Flushed while the descriptor still points at the file; after the next line, buffered text
    // would miss the capture.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream file(capture.fileName().toStdString());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SystemLogTest, EveryCallIsOneLineOnStandardError)
{
    SystemLog log("ravezavo-test", false);
    const std::string written = standardErrorOf([&] {
        log.write("ovra.qtz has been loaded");
        log.write("{ Name = \"two\nlines\"; Artist = \"cr\r\" }");
        log.write("");
    });
    // Line breaks inside a call become spaces and one newline ends each call, so the empty call
    // leaves just a bare newline.
    EXPECT_EQ(written, "ovra.qtz has been loaded\n{ Name = \"two lines\"; Artist = \"cr \" }\n\n");
}

struct EscapeCase {
    // Also the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string line;
    std::string written;
};

void PrintTo(const EscapeCase& row, std::ostream* out)
{
    *out << row.name;
}

class SystemLogEscapeTest : public ::testing::TestWithParam<EscapeCase> { };

// A title a player sends reaches the log; a terminal that shows the log must not run what it carries.
TEST_P(SystemLogEscapeTest, Escapes)
{
    EXPECT_EQ(SystemLog::folded(GetParam().line), GetParam().written);
}

// Some literals are split because a hex escape takes in following hex digits: "\x01b" would be one
// escape. The case with a NUL passes its length, 7, since the string would otherwise end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(Lines, SystemLogEscapeTest,
    ::testing::Values(
        EscapeCase {"escape_sequence", "Name = \"\x1b]0;owned\x07\x1b[2J\"", "Name = \"\\x1b]0;owned\\x07\\x1b[2J\""},
        EscapeCase {"other_c0_and_del",
            "a\x01"
            "b\tc\x7f",
            "a\\x01b\\tc\\x7f"},
        EscapeCase {"nul_and_breaks_fold", std::string("a\0b\nc\rd", 7), "a b c d"},
        EscapeCase {"c1_in_utf8",
            "csi \xc2\x9b"
            "31m, nel \xc2\x85",
            "csi \\u009b31m, nel \\u0085"},
        EscapeCase {
            "line_and_paragraph_separators", "one\xe2\x80\xa8two\xe2\x80\xa9three", "one\\u2028two\\u2029three"},
        EscapeCase {"invalid_utf8", "bad \xff, cut \xe2\x80, overlong \xc0\xaf",
            "bad \\xff, cut \\xe2\\x80, overlong \\xc0\\xaf"},
        EscapeCase {"text_stays", "Ünïcødé ♫ 東京 🎵 back\\slash", "Ünïcødé ♫ 東京 🎵 back\\slash"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SystemLogTest, ALongLineIsCutAtACharacterBoundaryWithAMarker)
{
    // Three-byte characters, so that the cap falls inside one.
    std::string title;
    for (int i = 0; i < 1'000'000; ++i)
        title += "東";
    const std::string written = SystemLog::folded("Name = " + title);
    EXPECT_LE(written.size(), platform::kLogLineMaximumBytes + 64);
    EXPECT_GE(written.size(), platform::kLogLineMaximumBytes - 64);
    // The title holds no space or bracket, so the last " [" can only come from the marker.
    const auto marker = written.rfind(" [");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_NE(written.find("more bytes not logged]", marker), std::string::npos) << written.substr(marker);
    // What stays before the marker is whole characters only.
    const std::string kept = written.substr(7, marker - 7);
    // "Name = " takes 7 bytes, so what is kept starts at 7, and each character after it has 3
    // bytes.
    EXPECT_EQ(kept.size() % 3, 0u);
    EXPECT_EQ(kept, title.substr(0, kept.size()));
    // Escapes are never cut either.
    const std::string escapes = SystemLog::folded(std::string(10'000, '\x1b'));
    // Each escape byte is written as the four characters \x1b, so a remainder would mean a split
    // one.
    EXPECT_EQ(escapes.substr(0, escapes.rfind(" [")).size() % 4, 0u);
}

TEST(SystemLogTest, QtMessagesReachThePlatformLog)
{
    const auto log = std::make_shared<testsupport::RecordingLog>();
    platform::installBackends({.log = log});
    platform::qt::routeQtMessagesToLog();
    qWarning("a QML warning");
    // Qt's own handler comes back before the backends are emptied, so no Qt message is routed to a
    // log that has gone.
    qInstallMessageHandler(nullptr);
    platform::installBackends({});
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].find("a QML warning"), std::string::npos) << log->lines()[0];
}

} // namespace
