// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// What the settings must hold together before the display starts: checked by the settings reader, so the
// program ends with a clear line before it opens anything.
#include "platform/settings/SettingsReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace settings_test {
namespace {

using platform::settings::Settings;

// One row is one run of the test: arrange changes freshly made settings, and the other fields say
// how the check must end. With a refusal the test stops at the error line, so password counts only
// in rows where refusal is null.
struct CheckCase {
    const char* name;
    std::function<void(Settings&, const QString& passwordFile)> arrange;
    const char* refusal; // in the error line; null: it starts
    std::optional<std::string> password; // what the broker is given, when it starts
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase; without it a failing row would be printed as raw bytes.
void PrintTo(const CheckCase& row, std::ostream* out)
{
    *out << row.name;
}

class StartUpChecks : public ::testing::TestWithParam<CheckCase> { };

TEST_P(StartUpChecks, EndBeforeShowingOrStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString passwordFile = folder.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second line is there to show that only the first one becomes the password: the row that
    // reads this file expects exactly "s3cret", without the line break.
    file.write("s3cret\nsecond-line\n");
    // Closing flushes the buffered text to disk before the check opens the file by its path.
    file.close();

    platform::settings::StartUp startUp;
    GetParam().arrange(startUp.settings, passwordFile);
    platform::settings::checkBeforeShowing(startUp);
    if (GetParam().refusal) {
        EXPECT_EQ(startUp.exitCode, 2);
        EXPECT_NE(startUp.errorLine.find(GetParam().refusal), std::string::npos) << startUp.errorLine;
        EXPECT_EQ(startUp.errorLine.find("s3cret"), std::string::npos) << "the password never reaches a line";
        return;
    }
    EXPECT_FALSE(startUp.exitCode) << startUp.errorLine;
    // A row with nullopt expects no password at all, which is not the same as an empty one.
    EXPECT_EQ(startUp.settings.mqttPassword, GetParam().password);
}

const Settings::Broker kBroker {"127.0.0.1", 1883, false};

const CheckCase kChecks[] = {
    {"AFollowerWithoutABroker", [](Settings& s, const QString&) { s.source = Settings::Source::mqtt; },
        "source = mqtt needs a broker", std::nullopt},
    {"HomeAssistantWithoutABroker", [](Settings& s, const QString&) { s.homeAssistant = true; },
        "home-assistant in source needs the broker", std::nullopt},
    {"APasswordWithoutAUser",
        [](Settings& s, const QString&) {
            s.mqtt = kBroker;
            s.mqttPassword = "hunter2";
        },
        "needs a user name", std::nullopt},
    {"APasswordFileThatIsNotThere",
        [](Settings& s, const QString& file) {
            // With a broker and a user name both given, the unreadable file is what is left to
            // refuse.
            s.mqtt = kBroker;
            s.mqttUsername = "screen";
            s.mqttPasswordFile = (file + QStringLiteral(".missing")).toStdString();
        },
        "cannot read the MQTT password file", std::nullopt},
    {"APasswordFileGivesThePassword",
        [](Settings& s, const QString& file) {
            s.mqtt = kBroker;
            s.mqttUsername = "screen";
            s.mqttPasswordFile = file.toStdString();
        },
        nullptr, "s3cret"},
    {"AFollowerWithABroker",
        [](Settings& s, const QString&) {
            s.source = Settings::Source::mqtt;
            s.mqtt = kBroker;
        },
        nullptr, std::nullopt},
    // Listing the players shows nothing and reaches no broker.
    {"ListingPlayersIsNotChecked",
        [](Settings& s, const QString&) {
            // The same source without a broker is refused in the first row, so listPlayers alone
            // makes the difference here.
            s.source = Settings::Source::mqtt;
            s.listPlayers = true;
        },
        nullptr, std::nullopt},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, StartUpChecks, ::testing::ValuesIn(kChecks),
    [](const ::testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace settings_test
