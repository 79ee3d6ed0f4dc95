// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The settings file and the command line: precedence, bad values, unknown keys, a file that cannot be read.
#include "platform/settings/SettingsReader.h"
#include "platform/settings/SettingsTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

using platform::settings::Settings;
using platform::settings::StartUp;

const char* const kFolder = "<folder>"; // the settings file is a folder, which cannot be read
const char* const kFifo = "<fifo>"; // the settings file is a FIFO nobody writes to, which would never end

struct SettingsCase {
    const char* name;
    const char* userFile; // $XDG_CONFIG_HOME/ravezavo/ravezavo.conf; null: none
    const char* systemFile; // the first of $XDG_CONFIG_DIRS; null: none
    std::vector<const char*> arguments; // after the program's name
    std::optional<int> exitCode;
    const char* lineContains; // in the error line, or in the one warning when the program goes on
    std::function<void(const Settings&, const QString& userFolder)> check;
};

void PrintTo(const SettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

void defaults(const Settings& s, const QString&)
{
    EXPECT_TRUE(s.players.empty());
    EXPECT_TRUE(s.ignorePlayers.empty());
    EXPECT_FALSE(s.composition);
    EXPECT_FALSE(s.watchComposition);
    EXPECT_TRUE(s.audio);
    EXPECT_FALSE(s.listPlayers);
    EXPECT_TRUE(s.lyrics);
    EXPECT_EQ(s.lyricsServer, "");
    EXPECT_EQ(s.idleAfterMinutes, 30);
    EXPECT_EQ(s.screen, platform::settings::ScreenChoice {});
    EXPECT_FALSE(s.listScreens);
}

using platform::settings::ScreenChoice;
using Rule = ScreenChoice::Rule;

using Names = std::vector<std::string>;

// A code this dense has modules too small to read across a room.
const std::string kTooLongQrCode = "qr = https://example.org/" + std::string(600, 'a') + "\n";

const SettingsCase kCases[] = {
    {"NothingGivenIsTheDefaults", nullptr, nullptr, {}, {}, nullptr, defaults},
    {"FileSetsEachKindOfSetting",
        "# the party screen\n\nplayers = vlc, Spotify\n  ignore-players=chromium,firefox  \n"
        "composition = mine/scene.qtz\nwatch-composition = yes\naudio = off\n",
        nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString& folder) {
            EXPECT_EQ(s.players, (Names {"vlc", "Spotify"}));
            EXPECT_EQ(s.ignorePlayers, (Names {"chromium", "firefox"}));
            // Relative to the settings file's folder, not to wherever the program was started.
            EXPECT_EQ(s.composition, (folder + "/ravezavo/mine/scene.qtz").toStdString());
            EXPECT_TRUE(s.watchComposition);
            EXPECT_FALSE(s.audio);
        }},
    {"CommandLineOverridesTheFile", "players = vlc\nwatch-composition = on\ncomposition = /a.qtz\naudio = off\n",
        nullptr, {"--players=mpv", "--no-watch-composition", "--composition", "/b.qtz", "--audio"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_TRUE(s.audio);
            EXPECT_EQ(s.players, (Names {"mpv"}));
            EXPECT_FALSE(s.watchComposition);
            EXPECT_EQ(s.composition, "/b.qtz");
        }},
    {"EmptyValueOnTheCommandLineClearsTheFilesList", "ignore-players = chromium\n", nullptr, {"--ignore-players="}, {},
        nullptr, [](const Settings& s, const QString&) { EXPECT_TRUE(s.ignorePlayers.empty()); }},
    {"LastOfRepeatedOptionsCounts", nullptr, nullptr,
        {"--players", "a", "--watch-composition", "--players", "b", "--no-watch-composition", "--watch-composition"},
        {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.players, (Names {"b"}));
            EXPECT_TRUE(s.watchComposition);
        }},
    {"SystemFileWhenTheUserHasNone", nullptr, "players = elisa\n", {}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_EQ(s.players, (Names {"elisa"})); }},
    {"UserFileHidesTheSystemFile", "ignore-players = mpv\n", "players = elisa\n", {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_TRUE(s.players.empty());
            EXPECT_EQ(s.ignorePlayers, (Names {"mpv"}));
        }},
    {"ToolkitOptionsPassWithoutAWord", nullptr, nullptr,
        {"-platform", "offscreen", "-qwindowgeometry", "640x480+10+10", "-reverse", "--composition=/c.qtz",
            "-platformtheme=none"},
        {}, nullptr, [](const Settings& s, const QString&) { EXPECT_EQ(s.composition, "/c.qtz"); }},
    // A name is a scene, looked up later; anything with a "/" or ending in .qtz is a file, even without a folder.
    {"CompositionByName", "composition = /scenes/a.qtz\n", nullptr, {"--composition", "cover"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.compositionName, "cover");
            EXPECT_FALSE(s.composition);
        }},
    {"CompositionFileBesideTheSettings", "composition = party.qtz\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString& folder) {
            EXPECT_EQ(s.composition, (folder + "/ravezavo/party.qtz").toStdString());
            EXPECT_FALSE(s.compositionName);
        }},
    {"CompositionPathAfterAName", "composition = cover\n", nullptr, {"--composition=./cover"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.composition, QDir::currentPath().toStdString() + "/./cover");
            EXPECT_FALSE(s.compositionName);
        }},
    {"ListCompositions", nullptr, nullptr, {"--list-compositions"}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_TRUE(s.listCompositions); }},
    {"HomeFolderInAPath", "composition = ~/scenes/a.qtz\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.composition, QDir::homePath().toStdString() + "/scenes/a.qtz");
        }},
    {"ListPlayersOnTheCommandLine", nullptr, nullptr, {"--list-players", "--ignore-players", "chromium"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_TRUE(s.listPlayers);
            EXPECT_EQ(s.ignorePlayers, (Names {"chromium"}));
        }},
    {"LyricsOffInTheFile", "lyrics = off\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_FALSE(s.lyrics); }},
    {"LyricsOffOnTheCommandLine", "lyrics = on\n", nullptr, {"--no-lyrics"}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_FALSE(s.lyrics); }},
    {"LyricsAndTheirServer", "lyrics = on\nlyrics-server = https://lyrics.example.invalid/base\n", nullptr, {}, {},
        nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_TRUE(s.lyrics);
            EXPECT_EQ(s.lyricsServer, "https://lyrics.example.invalid/base");
        }},
    {"PlainHttpLyricsServerOnThisMachine", nullptr, nullptr, {"--lyrics", "--lyrics-server=http://127.0.0.1:8080"}, {},
        nullptr, [](const Settings& s, const QString&) { EXPECT_EQ(s.lyricsServer, "http://127.0.0.1:8080"); }},
    {"EmptyLyricsServerOnTheCommandLineClearsTheFiles", "lyrics-server = https://lyrics.example.invalid\n", nullptr,
        {"--lyrics-server="}, {}, nullptr, [](const Settings& s, const QString&) { EXPECT_EQ(s.lyricsServer, ""); }},
    {"BrokerSettingsFromTheFile",
        "source = mqtt\nmqtt = mqtts://broker.local\nmqtt-topic = ravezavo/bar\nmqtt-username = screen\n"
        "mqtt-password-file = secret\nmqtt-ca-file = /etc/ssl/ca.pem\nmqtt-home-assistant = on\n",
        nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString& folder) {
            EXPECT_EQ(s.source, Settings::Source::mqtt);
            EXPECT_EQ(s.mqtt, (Settings::Broker {"broker.local", 8883, true}));
            EXPECT_EQ(s.mqttTopic, "ravezavo/bar");
            EXPECT_EQ(s.mqttUsername, "screen");
            EXPECT_EQ(s.mqttPasswordFile, (folder + "/ravezavo/secret").toStdString());
            EXPECT_EQ(s.mqttCaFile, "/etc/ssl/ca.pem");
            EXPECT_TRUE(s.mqttHomeAssistant);
        }},
    {"QrCodeAndItsLabel", "qr = WIFI:T:WPA;S:Bar # 2;P:hunter2;;\nqr-label =  Scan to join the Wi-Fi \n", nullptr,
        {"--qr-file", "wifi.txt"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.qr, "WIFI:T:WPA;S:Bar # 2;P:hunter2;;");
            EXPECT_EQ(s.qrLabel, "Scan to join the Wi-Fi");
            EXPECT_EQ(s.qrFile, QDir::currentPath().toStdString() + "/wifi.txt");
        }},
    // A password may hold a "#"; only the blanks around it go.
    {"BrokerPasswordInTheFile", "mqtt-username = screen\nmqtt-password =  hunter2#not-a-comment \n", nullptr, {}, {},
        nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.mqttPassword, "hunter2#not-a-comment");
            EXPECT_FALSE(s.mqttPasswordFile);
        }},
    {"BrokerAddressForms", nullptr, nullptr, {"--mqtt", "mqtt://10.0.0.5:1884/"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.mqtt, (Settings::Broker {"10.0.0.5", 1884, false}));
            EXPECT_EQ(s.source, Settings::Source::players);
        }},
    {"BrokerAtAnIPv6Address", nullptr, nullptr, {"--mqtt=mqtt://[::1]:1999"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.mqtt, (Settings::Broker {"::1", 1999, false}));
        }},

    // A screen is a rule, a number or a connector's name; the command line's wins over the file's.
    {"ScreenByEachForm", "screen = HDMI-1\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::name, 0, "HDMI-1"}));
        }},
    {"ScreenNumberOnTheCommandLine", "screen = HDMI-1\n", nullptr, {"--screen", "1"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::index, 1, ""}));
        }},
    {"ScreenRulesInAnyCase", nullptr, nullptr, {"--screen=Largest"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::largest, 0, ""}));
        }},
    {"ScreenExternalAndListScreens", nullptr, nullptr, {"--screen", " external ", "--list-screens"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::external, 0, ""}));
            EXPECT_TRUE(s.listScreens);
        }},
    {"ScreenPrimaryIsTheDefault", "screen = primary\n", nullptr, {}, {}, nullptr, defaults},

    // Bad values stop start-up with one line naming the key, the value and the accepted forms.
    {"BrokerOfAnotherScheme", nullptr, nullptr, {"--mqtt", "http://broker:1883"}, 2,
        "bad value \"http://broker:1883\" for --mqtt; accepted: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]", nullptr},
    {"BrokerPortOutOfRange", nullptr, nullptr, {"--mqtt", "mqtt://broker:70000"}, 2, "for --mqtt; accepted", nullptr},
    // The password of an address that holds one never reaches the line.
    {"BrokerWithCredentialsInTheAddress", nullptr, nullptr, {"--mqtt", "mqtt://user:hunter2@broker"}, 2,
        "bad value \"mqtt://(not shown)@broker\" for --mqtt; accepted", nullptr},
    // A password is taken from the settings file only, and no line about it repeats it.
    {"PasswordOnTheCommandLineIsRefused", nullptr, nullptr, {"--mqtt-password", "hunter2"}, 2,
        "ravezavo: --mqtt-password is not taken on the command line", nullptr},
    {"PasswordOnTheCommandLineAfterAnEqualsSign", nullptr, nullptr, {"--mqtt-password=hunter2"}, 2,
        "--mqtt-password is not taken on the command line", nullptr},
    {"BadPasswordInTheFileIsNotRepeated", "mqtt-password = hunter2\x7f\n", nullptr, {}, 2,
        "bad value (not shown) for mqtt-password in", nullptr},
    // The QR code's text may be a Wi-Fi password: the same rules as a password.
    {"QrCodeOnTheCommandLineIsRefused", nullptr, nullptr, {"--qr=WIFI:T:WPA;S:bar;P:hunter2;;"}, 2,
        "ravezavo: --qr is not taken on the command line", nullptr},
    {"BadQrCodeInTheFileIsNotRepeated", "qr = WIFI:T:WPA;S:bar;P:hunter2\x7f;;\n", nullptr, {}, 2,
        "bad value (not shown) for qr in", nullptr},
    {"QrCodeTooLongToRead", kTooLongQrCode.c_str(), nullptr, {}, 2, "for qr in", nullptr},
    {"TopicWithAWildcard", "mqtt-topic = ravezavo/#\n", nullptr, {}, 2, "for mqtt-topic", nullptr},
    {"UnknownSource", nullptr, nullptr, {"--source", "spotify"}, 2, "accepted: mqtt alone, or a list of players",
        nullptr},

    // The source list: this machine's players and music servers side by side, each default port filled in.
    {"SourceListOfPlayersAndServers",
        "source = players, mpd://nas.local, snapcast://[::1]:1800, mpd://secret@127.0.0.1:6601, mpd://nas.local\n"
        "players-bus = system\nmpd-music-folder = /srv/music\nsnapcast-client = Kitchen\n",
        nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.source, Settings::Source::players);
            EXPECT_TRUE(s.busPlayers);
            using Server = Settings::Server;
            EXPECT_EQ(s.mpdServers, (std::vector<Server> {{"nas.local", 6600, ""}, {"127.0.0.1", 6601, "secret"}}));
            EXPECT_EQ(s.snapcastServers, (std::vector<Server> {{"::1", 1800, ""}}));
            EXPECT_EQ(s.playersBus, Settings::PlayersBus::system);
            EXPECT_EQ(s.mpdMusicFolder, "/srv/music");
            EXPECT_EQ(s.snapcastClient, "Kitchen");
        }},
    {"SourceOfServersAloneLeavesTheBusPlayersOut", nullptr, nullptr, {"--source", "snapcast://room"}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_FALSE(s.busPlayers);
            EXPECT_TRUE(s.mpdServers.empty());
            EXPECT_EQ(s.snapcastServers, (std::vector<Settings::Server> {{"room", 1705, ""}}));
            EXPECT_EQ(s.playersBus, Settings::PlayersBus::both);
        }},
    // Home Assistant's media players through the broker: the entities with or without their domain.
    {"HomeAssistantInTheSourceList",
        "source = players, home-assistant\nmqtt = mqtt://broker.lan\n"
        "home-assistant-entities = media_player.bar, kitchen, bar\nhome-assistant-topic = ha/states\n"
        "home-assistant-url = http://homeassistant.local:8123/\n",
        nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_TRUE(s.homeAssistant);
            EXPECT_TRUE(s.busPlayers);
            EXPECT_EQ(s.homeAssistantEntities, (std::vector<std::string> {"media_player.bar", "media_player.kitchen"}));
            EXPECT_EQ(s.homeAssistantTopic, "ha/states");
            EXPECT_EQ(s.homeAssistantUrl, "http://homeassistant.local:8123");
        }},
    {"HomeAssistantEntityOfAnotherForm", nullptr, nullptr, {"--home-assistant-entities", "media_player.Bar"}, 2,
        "accepted: media_player.NAME,...", nullptr},
    {"HomeAssistantUrlWithAPath", nullptr, nullptr, {"--home-assistant-url", "http://ha.lan:8123/api?x=1"}, 2,
        "accepted: URL (http://HOST[:PORT]", nullptr},
    {"SourceMqttAmongOthers", nullptr, nullptr, {"--source", "players,mqtt"}, 2, "for --source; accepted: mqtt alone",
        nullptr},
    {"SourceWithAnEmptyEntry", nullptr, nullptr, {"--source", "players,,mpd://nas"}, 2, "for --source; accepted",
        nullptr},
    {"PlayersBusOfAnotherName", nullptr, nullptr, {"--players-bus", "user"}, 2, "accepted: session, system or both",
        nullptr},
    // An MPD password follows the rule of every password: from the settings file only, never in a line.
    {"MpdPasswordOnTheCommandLineIsRefused", nullptr, nullptr, {"--source", "players,mpd://hunter2@nas"}, 2,
        "--source with a password in an address is not taken on the command line", nullptr},
    {"BadSourceWithPasswordsIsShownWithoutThem", "source = mpd://hunter2@nas, mpd://pw2@[::1, spotify\n", nullptr, {},
        2, "bad value \"mpd://(not shown)@nas, mpd://(not shown)@[::1, spotify\" for source", nullptr},
    {"BadOnOffInTheFile", "players = vlc\nwatch-composition = perhaps\n", nullptr, {}, 2,
        "bad value \"perhaps\" for watch-composition in \"<user>/ravezavo/ravezavo.conf\" line 2; accepted: on or off",
        nullptr},
    {"IdleAfterInTheFileAndZeroOnTheCommandLine", "idle-after = 45\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_EQ(s.idleAfterMinutes, 45); }},
    {"IdleAfterZeroIsNever", nullptr, nullptr, {"--idle-after", "0"}, {}, nullptr,
        [](const Settings& s, const QString&) { EXPECT_EQ(s.idleAfterMinutes, 0); }},
    {"IdleAfterThatIsNoWholeNumber", "idle-after = 1.5\n", nullptr, {}, 2,
        "bad value \"1.5\" for idle-after in \"<user>/ravezavo/ravezavo.conf\" line 1; accepted: MINUTES", nullptr},
    {"IdleAfterNegative", nullptr, nullptr, {"--idle-after=-5"}, 2, "bad value \"-5\" for --idle-after", nullptr},
    {"IdleAfterBeyondAWeek", nullptr, nullptr, {"--idle-after=99999"}, 2, "bad value \"99999\" for --idle-after",
        nullptr},
    {"EmptyNameInAList", nullptr, nullptr, {"--players", "vlc,,mpv"}, 2,
        "bad value \"vlc,,mpv\" for --players; accepted: NAME,...", nullptr},
    // Track names are never sent in the clear to another machine.
    {"PlainHttpLyricsServerElsewhere", "lyrics-server = http://lyrics.example.invalid\n", nullptr, {}, 2,
        "bad value \"http://lyrics.example.invalid\" for lyrics-server in \"<user>/ravezavo/ravezavo.conf\" line 1; "
        "accepted: URL (https://..., or http:// to localhost or 127.0.0.1 only",
        nullptr},
    {"LyricsServerThatIsNoAddress", nullptr, nullptr, {"--lyrics-server", "lyrics.example.invalid"}, 2,
        "bad value \"lyrics.example.invalid\" for --lyrics-server", nullptr},
    {"EmptyPath", "composition =\n", nullptr, {}, 2, "bad value \"\" for composition", nullptr},
    {"ControlCharactersInABadValueAreEscaped", "composition = a\x1b[2Jb\n", nullptr, {}, 2,
        "bad value \"a\\x1b[2Jb\" for composition", nullptr},
    {"EmptyScreen", "screen =\n", nullptr, {}, 2,
        "bad value \"\" for screen in \"<user>/ravezavo/ravezavo.conf\" line 1; accepted: primary, largest, external",
        nullptr},
    {"ScreenNumberTooLarge", nullptr, nullptr, {"--screen=12345"}, 2,
        "bad value \"12345\" for --screen; accepted: a screen's number from 0 to 999", nullptr},
    {"ScreenNameWithAControlCharacter", nullptr, nullptr, {"--screen=HDMI\x1b-1"}, 2,
        "bad value \"HDMI\\x1b-1\" for --screen", nullptr},
    {"MissingValueOnTheCommandLine", nullptr, nullptr, {"--composition"}, 2, "Missing value after '--composition'",
        nullptr},
    {"ValueGivenToAnOnOffOption", nullptr, nullptr, {"--watch-composition=off"}, 2,
        "--watch-composition takes no value; accepted: --watch-composition (on) or --no-watch-composition (off)",
        nullptr},

    // Unknown keys and a file that cannot be read are one line each, and start-up goes on.
    {"UnknownKeyInTheFile", "colour = red\nplayers = vlc\n", nullptr, {}, {},
        "unknown setting \"colour\" in \"<user>/ravezavo/ravezavo.conf\" line 1; ignored",
        [](const Settings& s, const QString&) { EXPECT_EQ(s.players, (Names {"vlc"})); }},
    {"CommandLineOnlyOptionInTheFileIsUnknown", "list-players = on\n", nullptr, {}, {},
        "unknown setting \"list-players\"", defaults},
    {"LineWithoutEqualsSign", "players vlc\n", nullptr, {}, {}, "\"players vlc\" in", defaults},
    {"PasswordLineWithoutEqualsSignIsNotRepeated", "mqtt-password hunter2\n", nullptr, {}, {},
        "(a line for mqtt-password) in", defaults},
    {"UnknownKeyWithControlCharactersIsEscaped", "bad\x07key = 1\n", nullptr, {}, {}, "unknown setting \"bad\\x07key\"",
        defaults},
    {"SettingsFileThatIsAFolder", kFolder, "players = elisa\n", {}, {},
        "cannot read \"<user>/ravezavo/ravezavo.conf\" (it is a folder); using the defaults", defaults},
    {"SettingsFileThatIsAFifo", kFifo, "players = elisa\n", {}, {},
        "cannot read \"<user>/ravezavo/ravezavo.conf\" (it is not a regular file); using the defaults", defaults},
    // A value in double quotes is what stands between them; a key set twice is one line naming both lines.
    {"QuotedValueInTheFile", "screen = \"HDMI-1\"\nplayers = \"\"\n", nullptr, {}, {}, nullptr,
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::name, 0, "HDMI-1"}));
            EXPECT_TRUE(s.players.empty());
        }},
    {"KeySetTwiceInTheFile", "screen = HDMI-1\n# the bar\nscreen = DP-2\n", nullptr, {}, {},
        "screen is set twice in \"<user>/ravezavo/ravezavo.conf\", lines 1 and 3; the last one counts",
        [](const Settings& s, const QString&) {
            EXPECT_EQ(s.screen, (ScreenChoice {Rule::name, 0, "DP-2"}));
        }},

    // On the command line, an option that is neither ours nor the toolkit's is a mistake: a typo must not keep
    // the default silently. The line names the nearest setting, and never the value (it may be a secret).
    {"UnknownOptionOnTheCommandLine", nullptr, nullptr, {"--colour=red", "--players", "vlc"}, 2,
        "ravezavo: unknown option \"--colour\"; the nearest setting is", nullptr},
    {"TypoOfAnOffSwitch", nullptr, nullptr, {"--no-audo"}, 2,
        "ravezavo: unknown option \"--no-audo\"; the nearest setting is --no-audio (see --help)", nullptr},
    {"TypoWithASecretValue", "mqtt-password = x\n", nullptr, {"--mqtt-pasword=hunter2"}, 2,
        "unknown option \"--mqtt-pasword\"; the nearest setting is --mqtt-password-file", nullptr},
    {"SingleDashTypoOfAToolkitOption", nullptr, nullptr, {"-platfrom", "xcb"}, 2,
        "unknown option \"-platfrom\"; the nearest setting is", nullptr},
    {"ToolkitOptionsAreTheToolkits", nullptr, nullptr, {"-platform", "offscreen", "-reverse", "--qwindowtitle=x"}, {},
        nullptr, defaults},
    {"ValueGivenToAnOffSwitch", nullptr, nullptr, {"--no-lyrics=on"}, 2,
        "ravezavo: --lyrics takes no value; accepted: --lyrics (on) or --no-lyrics (off)", nullptr},
    // The command line is read first: its mistake is the one named, even with a bad file.
    {"CommandLineMistakeBeforeTheFilesBadValue", "idle-after = soon\n", nullptr, {"--no-audo"}, 2,
        "unknown option \"--no-audo\"", nullptr},
};

class SettingsRows : public ::testing::TestWithParam<SettingsCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user_.isValid() && system_.isValid());
        qputenv("XDG_CONFIG_HOME", user_.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", system_.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    static void write(const QString& folder, const char* text)
    {
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("ravezavo")));
        const QString path = folder + QStringLiteral("/ravezavo/ravezavo.conf");
        if (text == kFolder) {
            ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("ravezavo/ravezavo.conf")));
            return;
        }
        if (text == kFifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            return;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir user_;
    QTemporaryDir system_;
};

TEST_P(SettingsRows, ReadAsAUserExpects)
{
    const SettingsCase& row = GetParam();
    if (row.userFile)
        write(user_.path(), row.userFile);
    if (row.systemFile)
        write(system_.path(), row.systemFile);
    QStringList arguments {QStringLiteral("ravezavo")};
    for (const char* argument : row.arguments)
        arguments.push_back(QString::fromUtf8(argument));

    const StartUp startUp = platform::settings::readStartUp(arguments);

    EXPECT_EQ(startUp.exitCode, row.exitCode) << startUp.errorLine;
    // The rows' secret: no line shows it, whatever went wrong.
    EXPECT_EQ(startUp.errorLine.find("hunter2"), std::string::npos) << startUp.errorLine;
    for (const auto& warning : startUp.warnings)
        EXPECT_EQ(warning.find("hunter2"), std::string::npos) << warning;
    std::string expected = row.lineContains ? row.lineContains : "";
    if (const auto at = expected.find("<user>"); at != std::string::npos)
        expected.replace(at, 6, user_.path().toStdString());
    if (row.exitCode == 2) {
        EXPECT_NE(startUp.errorLine.find(expected), std::string::npos) << startUp.errorLine;
        EXPECT_EQ(startUp.errorLine.find('\n'), std::string::npos) << "one line";
        return;
    }
    if (row.lineContains) {
        ASSERT_EQ(startUp.warnings.size(), 1u);
        EXPECT_NE(startUp.warnings[0].find(expected), std::string::npos) << startUp.warnings[0];
    } else {
        EXPECT_TRUE(startUp.warnings.empty()) << startUp.warnings.front();
    }
    for (const auto& warning : startUp.warnings)
        EXPECT_EQ(warning.find_first_of("\n\x1b\x07"), std::string::npos) << "raw control characters in the log";
    row.check(startUp.settings, user_.path());
}

INSTANTIATE_TEST_SUITE_P(Sources, SettingsRows, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<SettingsCase>& row) { return std::string(row.param.name); });

// --help and --version end start-up at once, and --help names every setting with its default.
TEST(SettingsHelp, HelpListsEverySettingAndVersionTheVersion)
{
    const StartUp help = platform::settings::readStartUp({QStringLiteral("ravezavo"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // The help wraps its lines; a default may be split over two.
    std::string unwrapped;
    for (const char c : help.output)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!unwrapped.empty() && unwrapped.back() != ' '))
            unwrapped += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const auto& row : platform::settings::settingsTable()) {
        if (row.secret) { // the settings file's only: no option to offer
            EXPECT_EQ(help.output.find("--" + row.name + " <"), std::string::npos) << row.name;
            continue;
        }
        EXPECT_NE(help.output.find("--" + row.name), std::string::npos) << row.name;
        if (!row.defaultText.empty()) {
            EXPECT_NE(unwrapped.find("(default: " + row.defaultText + ")"), std::string::npos) << row.name;
        }
    }
    EXPECT_EQ(help.output.find("qwindowgeometry <"), std::string::npos) << "the toolkit's options are not ours to list";

    const StartUp version = platform::settings::readStartUp({QStringLiteral("ravezavo"), QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // As GNU programs print it: the version on the first line, then the copyright and the licence.
    EXPECT_EQ(
        version.output.rfind("ravezavo " RAVEZAVO_VERSION "\nCopyright (C) 2026 The ravezavo developers\n", 0), 0u)
        << version.output;
    EXPECT_NE(version.output.find("License GPL-3.0-or-later"), std::string::npos) << version.output;
}

// --help and --version answer whatever the settings file says: a bad value there stops only a real start.
TEST(SettingsHelp, HelpAndVersionDespiteABadFile)
{
    QTemporaryDir user;
    ASSERT_TRUE(QDir(user.path()).mkpath(QStringLiteral("ravezavo")));
    QFile file(user.path() + QStringLiteral("/ravezavo/ravezavo.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("idle-after = soon\n");
    file.close();
    qputenv("XDG_CONFIG_HOME", user.path().toUtf8());
    for (const char* option : {"--help", "-h", "--version", "-v"}) {
        const StartUp startUp
            = platform::settings::readStartUp({QStringLiteral("ravezavo"), QString::fromLatin1(option)});
        EXPECT_EQ(startUp.exitCode, 0) << option << ": " << startUp.errorLine;
        EXPECT_FALSE(startUp.output.empty()) << option;
    }
    EXPECT_EQ(platform::settings::readStartUp({QStringLiteral("ravezavo")}).exitCode, 2);
    qunsetenv("XDG_CONFIG_HOME");
}

// The README's settings table is the one people read: it must name every setting of the program's table.
TEST(SettingsReadme, TableHasARowForEverySetting)
{
    std::ifstream readme(RAVEZAVO_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme);
    std::stringstream text;
    text << readme.rdbuf();
    for (const auto& row : platform::settings::settingsTable()) {
        const std::string key = row.kind == platform::settings::SettingRow::Kind::action ? "| `--" + row.name + "`"
                                                                                         : "| `" + row.name + "`";
        EXPECT_NE(text.str().find(key), std::string::npos) << row.name << " has no row in the README's table";
    }
}

} // namespace
