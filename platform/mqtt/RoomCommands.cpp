/*
 * Turns payloads from a room's command topic into player commands, and builds the Home Assistant
 * messages for the controls that send such payloads. Incoming bytes pass through commandFrom,
 * which has decodeCommand check them and logs a limited number of refusals. The two halves must
 * agree: what a button or the scene select sends has to be text that decodeCommand accepts. The
 * only state is the refusal counter, which the caller owns.
 */
#include "platform/mqtt/RoomCommands.h"

#include "platform/mqtt/MqttLeader.h"

#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/settings/SettingsTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringDecoder>

namespace platform::mqtt {

// The checks run from cheap to specific, and the size comes first so that an oversized payload is
// never decoded. The reason is written to why only on refusal.
std::optional<platform::player::Command> decodeCommand(const QByteArray& payload, std::string& why)
{
    if (payload.size() > kMostCommandBytes) {
        why = "longer than " + std::to_string(kMostCommandBytes) + " bytes";
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(payload);
    if (utf8.hasError()) {
        why = "not UTF-8";
        return std::nullopt;
    }
    QString trimmed = text;
    // Line ends are dropped only at the end, as command line tools often add one: "next\r\n"
    // becomes "next". One in the middle, as in "next\nprevious", is a control character and
    // refuses the whole payload.
    while (trimmed.endsWith(QLatin1Char('\n')) || trimmed.endsWith(QLatin1Char('\r')))
        trimmed.chop(1);
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control) {
            why = "it holds control characters";
            return std::nullopt;
        }
    auto command = platform::player::parseCommand(trimmed.toStdString());
    if (!command) {
        why = "no command (play_pause, next, previous or composition NAME)";
        return std::nullopt;
    }
    // A command without an action is a scene command, and its name has to pass isCompositionName
    // before it reaches a handler.
    if (!command->action && !platform::settings::isCompositionName(command->composition)) {
        why = "no scene's name after \"composition\"";
        return std::nullopt;
    }
    return command;
}

std::optional<platform::player::Command> commandFrom(const std::string& topic, const QByteArray& payload, int& refusals)
{
    std::string why;
    auto command = decodeCommand(payload, why);
    // The counter rises only for refused commands. The first 20 are logged and later ones just
    // counted, so a flood of bad messages cannot fill the log.
    if (!command && ++refusals <= 20)
        platform::log("mqtt: a command on " + topic + " was refused: " + why + " ("
            + escapedLogLine(payload.left(kMostCommandBytes).toStdString(), 160) + ")");
    return command;
}

std::vector<std::pair<std::string, QByteArray>> homeAssistantControls(
    const Topics& topics, const std::vector<std::string>& scenes)
{
    // The sensor's id, which names the room's device too: its controls join the same device.
    const std::string sensorTopic = homeAssistantConfigTopic(topics);
    // For the base "den" this gives "ravezavo_den", the same identifier homeAssistantConfig puts
    // in its device.
    const std::string id = sensorTopic.substr(21, sensorTopic.size() - 21 - 7);
    const QJsonObject device {{QStringLiteral("identifiers"), QJsonArray {QString::fromStdString(id)}},
        {QStringLiteral("name"), QString::fromStdString("ravezavo " + topics.base)},
        {QStringLiteral("model"), QStringLiteral("ravezavo")}};
    // Adds what the controls share to a config of their own. With the id "ravezavo_den", kind
    // "button" and suffix "next", the topic is "homeassistant/button/ravezavo_den_next/config".
    const auto entity = [&](const char* kind, const std::string& suffix, QJsonObject config) {
        config.insert(QStringLiteral("unique_id"), QString::fromStdString(id + "_" + suffix));
        config.insert(QStringLiteral("command_topic"), QString::fromStdString(topics.command()));
        config.insert(QStringLiteral("availability_topic"), QString::fromStdString(topics.status()));
        config.insert(QStringLiteral("payload_available"), QLatin1String(kOnline));
        config.insert(QStringLiteral("payload_not_available"), QLatin1String(kOffline));
        config.insert(QStringLiteral("device"), device);
        return std::pair {"homeassistant/" + std::string(kind) + "/" + id + "_" + suffix + "/config",
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    std::vector<std::pair<std::string, QByteArray>> messages;
    const struct {
        const char* suffix;
        const char* name;
        const char* icon;
        const char* payload;
    } buttons[] = {
        {"play_pause", "Play/pause", "mdi:play-pause", "play_pause"},
        {"next", "Next track", "mdi:skip-next", "next"},
        {"previous", "Previous track", "mdi:skip-previous", "previous"},
    };
    for (const auto& button : buttons)
        messages.push_back(entity("button", button.suffix,
            QJsonObject {{QStringLiteral("name"), QLatin1String(button.name)},
                {QStringLiteral("icon"), QLatin1String(button.icon)},
                {QStringLiteral("payload_press"), QLatin1String(button.payload)}}));
    // Without scenes there is nothing to choose, so no select is offered. Otherwise choosing
    // "waves" sends "composition waves".
    if (!scenes.empty()) {
        QJsonArray options;
        for (const std::string& scene : scenes)
            options.append(QString::fromStdString(scene));
        messages.push_back(entity("select", "composition",
            QJsonObject {{QStringLiteral("name"), QStringLiteral("Scene")},
                {QStringLiteral("icon"), QStringLiteral("mdi:palette")}, {QStringLiteral("options"), options},
                {QStringLiteral("command_template"), QStringLiteral("composition {{ value }}")}}));
    }
    return messages;
}

} // namespace platform::mqtt
