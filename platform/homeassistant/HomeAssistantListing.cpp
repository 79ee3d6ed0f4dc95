// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/homeassistant/HomeAssistantListing.h"

#include "platform/LogLine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace platform::homeassistant {

namespace {

// A title or a name from the broker is cut to this many characters in the listing.
constexpr std::size_t kShownLength = 120;

// A missing text is shown like an empty one. The cut is made before quoting, so escapes can make
// the result longer.
std::string shown(const Text& text)
{
    return quotedForLog(text.value_or("").substr(0, kShownLength));
}

} // namespace

std::string describeEntities(SourceOptions options, int timeoutMs)
{
    // This and the broker's name are copied out first, because options is moved into the source
    // below.
    const std::string where = options.baseTopic + "/media_player";
    options.covers = false;
    const std::string broker = options.connection.host + ":" + std::to_string(options.connection.port);
    HomeAssistantSource source(std::move(options), std::make_shared<player::PlayerRegistry>(), nullptr);
    // The retained messages come right after the subscription: once connected, a short quiet ends the wait.
    QEventLoop loop;
    QElapsedTimer quiet;
    // No count of messages equals -1, so the first tick after connecting starts the quiet clock
    // even if nothing has come. With a broker that holds nothing the wait then ends some 300 ms
    // later.
    int taken = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!source.connection().isConnected())
            return;
        // Each new message starts the 300 ms afresh; elapsed() is read only after start() has run
        // once.
        if (source.messagesTaken() != taken) {
            taken = source.messagesTaken();
            quiet.start();
        } else if (quiet.elapsed() >= 300) {
            loop.quit();
        }
    });
    poll.start(20);
    // The upper bound for the whole wait, connecting included.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The source gets its messages while this loop runs.
    loop.exec();

    // Running out of time is no failure by itself: when connected, what has arrived by then is
    // listed.
    if (!source.connection().isConnected())
        return "home-assistant  cannot be asked (the broker at " + broker + " did not answer)\n";
    const auto entities = source.entities();
    if (entities.empty())
        return "home-assistant  no media player under " + quotedForLog(where)
            + " on the broker (is Home Assistant's MQTT Statestream publishing there, with publish_attributes?)\n";
    std::string text;
    for (const auto& [id, entity] : entities) {
        // An entity without a friendly name is listed under its id twice.
        std::string line = "home-assistant " + id + "  " + shown(entity.friendlyName.value_or(id)) + "  "
            + (entity.state.empty() ? std::string("(no state)") : entity.state);
        if (showsTrack(entity) && (entity.title || entity.artist))
            line += " " + shown(entity.title) + " by " + shown(entity.artist);
        line += isOn(entity) ? "  followed"
                             : "  not shown while " + (entity.state.empty() ? std::string("unknown") : entity.state);
        text += line + "\n";
    }
    return text;
}

} // namespace platform::homeassistant
