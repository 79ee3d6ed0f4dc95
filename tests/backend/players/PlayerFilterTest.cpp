// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The settings players and ignore-players: which players the watcher follows at all.
#include "PlayersFixture.h"

#include "platform/mpris/PlayerList.h"

namespace players_test {
namespace {

// Puts fake players on the session bus under chosen names and Identity values, runs the watcher
// with an allow list and an ignore list, and checks who reaches runningApplications() and the
// posts. The table drives one test with a single player per row; the separate tests cover two
// players at once, a bus name changing owner, and the text from describePlayers. Options are set
// before startWatcher(), which hands them to the watcher's constructor. A player added after that
// call needs settle() before its effects are asserted.
struct FilterCase {
    const char* name;
    std::vector<std::string> only;
    std::vector<std::string> ignored;
    const char* busSuffix;
    const char* identity; // null: the player has no Identity property
    bool followed;
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

// A name matches when it is a prefix of the bus suffix or of the Identity, in any case: "Mozilla"
// covers "Mozilla Firefox", but "box" does not cover "rhythmbox". An empty first list lets
// everyone in, and a player on both lists is ignored. The names become test names, so they must be
// unique and without spaces.
const FilterCase kFilterCases[] = {
    {"NoFilterFollowsEveryPlayerAsBefore", {}, {}, "chromium.instance1234", "Chromium", true},
    {"IgnoredBusNamePrefixAndInstanceSuffix", {}, {"chromium"}, "chromium.instance1234", "Chromium", false},
    {"IgnoredIsCaseInsensitive", {}, {"CHROMIUM"}, "chromium.instance1234", nullptr, false},
    {"IgnoredByIdentity", {}, {"Mozilla"}, "firefox.instance_1_23", "Mozilla Firefox", false},
    {"IgnoringAnotherPlayerKeepsThisOne", {}, {"chromium", "firefox"}, "vlc", "VLC media player", true},
    {"OnlyThisPlayerByBusName", {"vlc"}, {}, "vlc", "VLC media player", true},
    {"OnlyAnotherPlayerLeavesThisOneOut", {"vlc"}, {}, "mpv", "mpv Media Player", false},
    {"OnlyByIdentityWhenTheBusNameSaysNothing", {"vlc"}, {}, "instance42", "VLC media player", true},
    {"OnlyAndIgnoredBothMatchingIsIgnored", {"vlc"}, {"vlc"}, "vlc", "VLC media player", false},
    {"OnlyOneOfSeveralNames", {"elisa", "Rhythm"}, {}, "rhythmbox", nullptr, true},
    {"NoIdentityIsJudgedByTheBusName", {}, {"chromium"}, "strawberry", nullptr, true},
    {"NameNeedsToBeAPrefixNotAnyPart", {}, {"box"}, "rhythmbox", "Rhythmbox", true},
    {"SpotifyFilteredLikeAnyOther", {}, {"spotify"}, "spotify", "Spotify", false},
};

class PlayerFilterRows : public PlayersFixture, public ::testing::WithParamInterface<FilterCase> { };

// With one player on the bus, an ignored one must leave posts empty too: not even an idle
// notification goes out for it.
TEST_P(PlayerFilterRows, FollowsTheSettings)
{
    const FilterCase& row = GetParam();
    // Allow list first, ignore list second; both have the same type, so a swap would still
    // compile.
    options.players = {row.only, row.ignored};
    QVariantMap properties = playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"));
    if (row.identity)
        properties[QStringLiteral("Identity")] = QString::fromUtf8(row.identity);
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromUtf8(row.busSuffix), properties);
    startWatcher();
    EXPECT_EQ(!workspace->runningApplications().empty(), row.followed);
    EXPECT_EQ(!posts.empty(), row.followed);
}

INSTANTIATE_TEST_SUITE_P(Settings, PlayerFilterRows, ::testing::ValuesIn(kFilterCases),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

using PlayerFilter = PlayersFixture;

// The browser tab is playing and arrives last, so if it were let in, its more recent activity
// could win it the display.
TEST_F(PlayerFilter, IgnoredPlayerStartingToPlayDoesNotTakeTheDisplayFromAFollowedOne)
{
    options.players.ignored = {"chromium"};
    startWatcher();
    addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/v/1"), QStringLiteral("Vlc")));
    settle();
    QVariantMap tab = playingTrack(QStringLiteral("/c/1"), QStringLiteral("A browser tab"));
    tab[QStringLiteral("Identity")] = QStringLiteral("Chromium");
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.chromium.instance77"), tab);
    settle();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(lastUserInfo().at("Name"), text("Vlc"));
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional<std::string>("Vlc"));
}

TEST_F(PlayerFilter, NameHandedToAnotherOwnerIsJudgedAgainByTheNewOwnersIdentity)
{
    // By Identity only: the first owner is let in, the one that takes the name over is not.
    options.players.only = {"Good"};
    QVariantMap good = playingTrack(QStringLiteral("/g/1"), QStringLiteral("Good"));
    good[QStringLiteral("Identity")] = QStringLiteral("Good player");
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.shared"), good, true);
    startWatcher();
    ASSERT_EQ(workspace->runningApplications().size(), 1u);

    QVariantMap other = playingTrack(QStringLiteral("/o/1"), QStringLiteral("Other"));
    other[QStringLiteral("Identity")] = QStringLiteral("Other player");
    // The takeover needs both sides: the first owner allowed replacement (true above), and this
    // one asks to replace (the last true).
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.shared"), other, false, true);
    settle();
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_FALSE(lastUserInfo().count("Name")) << "the followed player left: the idle scene";
    EXPECT_EQ(lastUserInfo().at("Player State"), text("Stopped"));
}

TEST_F(PlayerFilter, ListingShowsEachPlayerWithWhatItPlaysAndWhetherItIsFollowed)
{
    QVariantMap vlc = playingTrack(QStringLiteral("/v/1"), QStringLiteral("Blue in Green"));
    vlc[QStringLiteral("Identity")] = QStringLiteral("VLC media player");
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"), vlc);
    // The newline and the escape character must come out as \x0a and \x1b, so that a title can
    // neither split its row nor drive the terminal.
    QVariantMap tab = playingTrack(QStringLiteral("/c/1"), QStringLiteral("Tab\n\x1b[2Jtitle"));
    tab[QStringLiteral("Identity")] = QStringLiteral("Chromium");
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.chromium.instance9"), tab);
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.playerctld"), {});

    // No watcher is started: the connection and the filter are passed in directly. The rows come
    // out by name, not in the order the players were added.
    const auto listing = platform::mpris::describePlayers(QDBusConnection::sessionBus(), {{}, {"chromium"}}, 2000);
    EXPECT_TRUE(listing.listed);
    EXPECT_EQ(listing.text,
        "chromium.instance9  \"Chromium\"  playing \"Tab\\x0a\\x1b[2Jtitle\" by \"Artist\"  not followed (players / "
        "ignore-players)\n"
        "playerctld  (no Identity)  stopped  not followed (it mirrors another player)\n"
        "vlc  \"VLC media player\"  playing \"Blue in Green\" by \"Artist\"  followed\n");
}

} // namespace
} // namespace players_test
