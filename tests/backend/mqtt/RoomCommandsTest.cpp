// The room's command topic is read like every message from the broker: only the four commands, scene names
// that could be no path, and Home Assistant's discovery of the controls naming that topic.
#include "platform/mqtt/RoomCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::mqtt::decodeCommand;

// Checks both ends of the command topic: which payloads decodeCommand accepts, and which payloads
// the Home Assistant configurations will send there. The first test runs a table of raw payloads
// through the decoder and compares either the decoded scene or the reason for refusal. The second
// parses the generated JSON and checks its topics, device identifier, button payloads and scene
// template. The command words appear in both tests, so a change of wording has to be made on both
// sides.
TEST(RoomCommands, OnlyTheFourCommandsWithASceneNamePass)
{
    // A non-null composition marks a payload that must pass. A trailing newline is accepted while
    // another control byte is refused, and the bytes 0xff and 0xfe can never occur in valid UTF-8.
    const struct {
        QByteArray payload;
        const char* composition; // null: refused
        const char* why; // part of the reason when refused
    } rows[] = {
        {"play_pause", "", nullptr},
        {"next\n", "", nullptr},
        {"composition cover", "cover", nullptr},
        {"composition ../../etc/passwd", nullptr, "no scene's name"},
        {"composition a/b", nullptr, "no scene's name"},
        {"next\x07", nullptr, "control characters"},
        {"composition \xff\xfe", nullptr, "not UTF-8"},
        {QByteArray(200, 'n'), nullptr, "longer than"},
        {"shutdown", nullptr, "no command"},
    };
    for (const auto& row : rows) {
        std::string why;
        const auto command = decodeCommand(row.payload, why);
        if (row.composition) {
            ASSERT_TRUE(command) << row.payload.toStdString() << ": " << why;
            EXPECT_EQ(command->composition, row.composition);
        } else {
            EXPECT_FALSE(command) << row.payload.toStdString();
            // Only a part of the reason is compared, so its wording may change around that part.
            EXPECT_NE(why.find(row.why), std::string::npos) << row.payload.toStdString() << ": " << why;
        }
    }
}

TEST(RoomCommands, HomeAssistantGetsThreeButtonsAndASelectOfTheScenesOnTheCommandTopic)
{
    const auto messages = platform::mqtt::homeAssistantControls({"ravezavo/bar"}, {"cover", "default"});
    // Three buttons and one select: the two scenes become options of the select, not messages of
    // their own. The assertion also guards the back() below against an empty list.
    ASSERT_EQ(messages.size(), 4U);
    std::string presses;
    for (const auto& [topic, payload] : messages) {
        const QJsonObject config = QJsonDocument::fromJson(payload).object();
        EXPECT_EQ(config.value("command_topic").toString(), "ravezavo/bar/command") << topic;
        EXPECT_EQ(config.value("availability_topic").toString(), "ravezavo/bar/status") << topic;
        EXPECT_EQ(
            config.value("device").toObject().value("identifiers").toArray().at(0).toString(), "ravezavo_ravezavo_bar")
            << topic;
        if (topic.starts_with("homeassistant/button/"))
            presses += config.value("payload_press").toString().toStdString() + " ";
    }
    // Fixes the order of the buttons as well as their payloads, since each press is appended as
    // its message comes.
    EXPECT_EQ(presses, "play_pause next previous ");
    const auto& [selectTopic, select] = messages.back();
    EXPECT_EQ(selectTopic, "homeassistant/select/ravezavo_ravezavo_bar_composition/config");
    const QJsonObject config = QJsonDocument::fromJson(select).object();
    EXPECT_EQ(config.value("options").toArray().size(), 2);
    // Home Assistant puts the chosen option in place of the value, so choosing cover sends
    // "composition cover", a payload the table above accepts.
    EXPECT_EQ(config.value("command_template").toString(), "composition {{ value }}");
}

} // namespace
