// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Which screen the display takes, and one display per screen.
#include "platform/qt/InstanceLock.h"
#include "platform/qt/ScreenPlacement.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::qt::ScreenDescription;
using platform::settings::ScreenChoice;
using Rule = ScreenChoice::Rule;

// chosen is an index into screens, counted from zero; nullopt means that no screen fits the
// choice.
struct ChoiceCase {
    const char* name;
    ScreenChoice choice;
    std::vector<ScreenDescription> screens;
    std::optional<std::size_t> chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

// A laptop with its own panel as the primary screen and a TV beside it, as RandR names them.
const std::vector<ScreenDescription> kLaptopAndTv {{"eDP-1", 1920, 1200, true}, {"HDMI-1", 3840, 2160, false}};

// A choice holds the rule, an index and a name, and a row fills in what its rule needs; an empty
// choice stands for the primary rule. Largest compares areas: the TV's 3840 x 2160 is 8294400
// pixels against 2304000 for the 1920 x 1200 panel, so index 1 wins. Where areas are equal, the
// primary mark decides. External passes over connectors named eDP, LVDS or DSI, and among the rest
// prefers the primary, so the row with three screens gives 2 and not 1.
const ChoiceCase kChoices[] = {
    {"PrimaryIsTheOneMarked", {}, {{"DP-1", 1920, 1080, false}, {"DP-2", 1920, 1080, true}}, 1},
    {"PrimaryWithoutAMarkIsTheFirst", {}, {{"DP-1", 1920, 1080, false}, {"DP-2", 1920, 1080, false}}, 0},
    {"NoScreenAtAll", {}, {}, std::nullopt},
    {"NameIsTheConnector", {Rule::name, 0, "HDMI-1"}, kLaptopAndTv, 1},
    {"NameIgnoresCase", {Rule::name, 0, "hdmi-1"}, kLaptopAndTv, 1},
    {"NameNotConnected", {Rule::name, 0, "DP-3"}, kLaptopAndTv, std::nullopt},
    {"NameIsNotAPrefix", {Rule::name, 0, "HDMI"}, kLaptopAndTv, std::nullopt},
    {"IndexCountsFromZero", {Rule::index, 1, ""}, kLaptopAndTv, 1},
    {"IndexBeyondTheList", {Rule::index, 2, ""}, kLaptopAndTv, std::nullopt},
    {"LargestHasTheMostPixels", {Rule::largest, 0, ""}, kLaptopAndTv, 1},
    {"LargestAmongEqualsIsThePrimary", {Rule::largest, 0, ""},
        {{"DP-1", 1920, 1080, false}, {"DP-2", 1920, 1080, true}}, 1},
    // A tall portrait screen has fewer pixels than a wide one of the same height.
    {"LargestByAreaNotBySide", {Rule::largest, 0, ""}, {{"DP-1", 1080, 1920, true}, {"DP-2", 2560, 1440, false}}, 1},
    {"ExternalPassesOverTheLaptopsPanel", {Rule::external, 0, ""}, kLaptopAndTv, 1},
    {"ExternalPrefersAnExternalPrimary", {Rule::external, 0, ""},
        {{"LVDS-1", 1366, 768, false}, {"DP-1", 1920, 1080, false}, {"DP-2", 1920, 1080, true}}, 2},
    {"ExternalWithOnlyThePanel", {Rule::external, 0, ""}, {{"eDP-1", 1920, 1200, true}}, std::nullopt},
    {"ExternalDsiPanelIsBuiltIn", {Rule::external, 0, ""}, {{"DSI-1", 720, 1280, true}, {"DP-1", 1920, 1080, false}},
        1},
};

class ScreenChoices : public ::testing::TestWithParam<ChoiceCase> { };

TEST_P(ScreenChoices, PickWhatTheSettingSays)
{
    const ChoiceCase& row = GetParam();
    // Both sides are optional, so a row with nullopt also fails if some other screen is taken in
    // place of the one asked for.
    EXPECT_EQ(platform::qt::chosenScreen(row.choice, row.screens), row.chosen);
}

INSTANTIATE_TEST_SUITE_P(Rules, ScreenChoices, ::testing::ValuesIn(kChoices),
    [](const ::testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

// ---- one display per screen -------------------------------------------------------------------------------

using platform::qt::InstanceLock;

TEST(InstanceLock, SecondOnTheSameScreenIsRefusedWithTheHoldersProcessAndFreedWhenItEnds)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string folder = runtime.path().toStdString();
    // Held by pointer so that the test can end this lock halfway through with reset().
    auto first = std::make_unique<InstanceLock>(folder, InstanceLock::keyFor(":0", "HDMI-1"));
    ASSERT_EQ(first->state(), InstanceLock::State::held) << first->problem();
    struct stat info { };
    ASSERT_EQ(::stat((folder + "/ravezavo").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the lock folder is the user's alone";

    // ":0.0" and ":0" name the same X screen, so this meets the first lock. Both live in one
    // process, so the lock must also conflict within a process; classic fcntl record locks would
    // not. For the same reason the holder's process is this one.
    InstanceLock second(folder, InstanceLock::keyFor(":0.0", "HDMI-1"));
    EXPECT_EQ(second.state(), InstanceLock::State::taken);
    EXPECT_EQ(second.holderPid(), long(::getpid()));

    // The key joins display and screen, so a difference in either one gives a separate lock beside
    // the first.
    InstanceLock otherScreen(folder, InstanceLock::keyFor(":0", "eDP-1"));
    EXPECT_EQ(otherScreen.state(), InstanceLock::State::held);
    InstanceLock otherDisplay(folder, InstanceLock::keyFor(":1", "HDMI-1"));
    EXPECT_EQ(otherDisplay.state(), InstanceLock::State::held);

    // A display that ends (or crashes) leaves no stale lock.
    first.reset();
    // second is still alive here but did not get the lock, so ending first is enough to free the
    // key.
    InstanceLock later(folder, InstanceLock::keyFor(":0", "HDMI-1"));
    EXPECT_EQ(later.state(), InstanceLock::State::held);
}

TEST(InstanceLock, KeysAreFileNamesWhateverTheNamesHold)
{
    EXPECT_EQ(InstanceLock::keyFor(":0", "HDMI-1"), InstanceLock::keyFor(":0.0", "HDMI-1"));
    // Only screen 0 may be left out of the name; ":0.1" is another X screen and must keep a key of
    // its own.
    EXPECT_NE(InstanceLock::keyFor(":0.1", "HDMI-1"), InstanceLock::keyFor(":0.0", "HDMI-1"));
    EXPECT_EQ(InstanceLock::keyFor("wayland-0", "DP-1"), "wayland-0_DP-1");
    // The key becomes part of a file name, where a slash would lead the path out of the lock
    // folder.
    const std::string hostile = InstanceLock::keyFor("../../etc:0", "a/b\n");
    EXPECT_EQ(hostile.find('/'), std::string::npos) << hostile;
    EXPECT_EQ(hostile.find('\n'), std::string::npos) << hostile;
}

TEST(InstanceLock, ALinkedOrForeignFolderIsNotUsed)
{
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(runtime.isValid() && elsewhere.isValid());
    const std::string folder = runtime.path().toStdString();
    // Someone who can write the runtime folder must not steer the lock file somewhere else.
    ASSERT_EQ(::symlink(elsewhere.path().toUtf8().constData(), (folder + "/ravezavo").c_str()), 0);
    // The link leads to a real, writable folder, so following it would work; the refusal has to
    // come from noticing the link itself.
    InstanceLock lock(folder, "k");
    EXPECT_EQ(lock.state(), InstanceLock::State::unavailable);
    EXPECT_FALSE(lock.problem().empty());

    // A relative path would depend on the working directory, so two displays could look for the
    // same lock in different places.
    InstanceLock relative("run/user", "k");
    EXPECT_EQ(relative.state(), InstanceLock::State::unavailable);
}

TEST(InstanceLock, ALinkedLockFileIsNotFollowed)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string folder = runtime.path().toStdString();
    // The folder is made beforehand with the mode the lock itself gives it, so that the refusal
    // below is about the file inside and not about the folder.
    ASSERT_EQ(::mkdir((folder + "/ravezavo").c_str(), 0700), 0);
    // Nothing exists at this path. An open that creates files and follows links would make it,
    // which the stat() further down would notice.
    const std::string target = folder + "/victim";
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/ravezavo/k.lock").c_str()), 0);
    InstanceLock lock(folder, "k");
    EXPECT_EQ(lock.state(), InstanceLock::State::unavailable);
    struct stat info { };
    EXPECT_NE(::stat(target.c_str(), &info), 0) << "the link's target was created";

    // Anything but a regular file at the lock's name is not used (and a FIFO's open does not wait).
    ASSERT_EQ(::mkfifo((folder + "/ravezavo/f.lock").c_str(), 0600), 0);
    // Opening a FIFO for reading alone normally blocks until a writer comes, so a mistake here
    // could show up as a test that hangs and not as a failed line.
    InstanceLock fifo(folder, "f");
    EXPECT_EQ(fifo.state(), InstanceLock::State::unavailable);
}

} // namespace
