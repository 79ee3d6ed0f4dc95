/*
 * Builds the player listing in rounds: ask the bus for its names, ask each MPRIS2 player for two
 * sets of properties, wait for all the replies, then write one line per player. The calls are
 * started without blocking, and waitForAll runs a local event loop until they have finished or
 * timed out. Failure to reach the bus or get its names ends the listing, while a failed reply from
 * a player only changes that player's line.
 */
#include "platform/mpris/PlayerList.h"

#include "platform/LogLine.h"
#include "platform/mpris/Metadata.h"
#include "platform/mpris/MprisWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QStringList>

#include <memory>

#include <vector>

namespace platform::mpris {

namespace {

const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
// A title or a name from a player is cut to this many characters in the listing.
constexpr qsizetype kShownLength = 120;

std::string shown(const QString& text)
{
    // Cut before the conversion to UTF-8, so the limit counts QString's UTF-16 units, not bytes.
    return platform::quotedForLog(text.left(kShownLength).toStdString());
}

std::string shown(const std::optional<std::string>& text)
{
    // An absent text is shown like an empty one.
    return shown(QString::fromStdString(text.value_or("")));
}

// Only starts the call; the caller collects the reply after waitForAll.
QDBusPendingCall getAll(QDBusConnection& bus, const QString& name, const QString& interface, int timeoutMs)
{
    auto message = QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << interface;
    return bus.asyncCall(message, timeoutMs);
}

// Waits for the calls in an event loop of its own rather than blocking on each: a player answering from
// this very thread (a test's fake player) still answers, and the calls' own timeouts bound the wait.
void waitForAll(const std::vector<QDBusPendingCall>& calls)
{
    QEventLoop loop;
    int unfinished = 0;
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
    for (const auto& call : calls) {
        if (call.isFinished())
            continue;
        // Counts only calls still open, as each of them lowers the count once through its watcher
        // and the last one ends the loop.
        ++unfinished;
        watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
        QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
            if (--unfinished == 0)
                loop.quit();
        });
    }
    // With no calls, or all of them finished, nothing would ever quit the loop, so it must not be
    // entered.
    if (unfinished > 0)
        loop.exec();
}

std::string followedAs(const PlayerFilter& filter, const QString& name, const QString& identity)
{
    // Checked before the filter, so a bus name without an identity gets this reason whatever the
    // settings say.
    const auto known = identityOfBusName(name);
    if (!known)
        return "not followed (it mirrors another player)";
    if (!filterAdmits(filter, name, identity))
        return "not followed (players / ignore-players)";
    return *known == Identity::spotify ? "followed as Spotify" : "followed";
}

} // namespace

PlayerListing describePlayers(QDBusConnection bus, const PlayerFilter& filter, int timeoutMs, const char* busLabel)
{
    const std::string label(busLabel);
    const bool system = label == "system bus";
    if (!bus.isConnected())
        return {false, "ravezavo: no " + label + ", so no player on it can be listed\n"};
    const auto names = bus.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
        timeoutMs);
    // The names need a wait of their own, with the same timeout, because the players to ask are
    // not known before it ends.
    waitForAll({names});
    QDBusPendingReply<QStringList> nameReply = names;
    if (nameReply.isError())
        return {false, "ravezavo: cannot list the bus's names: " + shown(nameReply.error().message()) + "\n"};

    // The two replies of one player: root supplies the Identity, player the play state and the
    // track. They can fail independently.
    struct Asked {
        QString name;
        QDBusPendingCall root;
        QDBusPendingCall player;
    };
    std::vector<Asked> asked;
    QStringList players;
    for (const QString& name : nameReply.value())
        if (name.startsWith(kMprisPrefix))
            players.push_back(name);
    // Sorting makes the order of the lines independent of the order in which the bus lists names
    // or the players answer.
    players.sort();
    // Every player is asked before any answer is awaited: a hung one costs the timeout once, not per player.
    for (const QString& name : players)
        asked.push_back({name, getAll(bus, name, QStringLiteral("org.mpris.MediaPlayer2"), timeoutMs),
            getAll(bus, name, QStringLiteral("org.mpris.MediaPlayer2.Player"), timeoutMs)});

    // Copies of a QDBusPendingCall share one call, so once these have finished the handles in
    // asked hold the replies too.
    std::vector<QDBusPendingCall> calls;
    for (const auto& player : asked) {
        calls.push_back(player.root);
        calls.push_back(player.player);
    }
    waitForAll(calls);

    std::string text;
    for (auto& player : asked) {
        QDBusPendingReply<QVariantMap> root = player.root;
        QDBusPendingReply<QVariantMap> state = player.player;
        // A failed reply or a missing property both give an empty Identity, and the line goes on
        // with the rest.
        const QString identity
            = root.isError() ? QString() : unwrapDBusValue(root.value().value(QStringLiteral("Identity"))).toString();
        // "org.mpris.MediaPlayer2.vlc" becomes "vlc", or "system:vlc" on the system bus.
        std::string line = (system ? "system:" : "") + player.name.mid(kMprisPrefix.size()).toStdString();
        line += identity.isEmpty() ? "  (no Identity)" : "  " + shown(identity);
        if (state.isError()) {
            line += "  does not answer (" + shown(state.error().name()) + ")";
        } else {
            const QVariantMap properties = state.value();
            const auto status = decodePlaybackStatus(properties.value(QStringLiteral("PlaybackStatus")), player.name);
            const auto track = decodeMetadata(properties.value(QStringLiteral("Metadata")), player.name);
            // Whatever is neither playing nor paused reads as stopped.
            line += status == PlaybackStatus::playing ? "  playing"
                : status == PlaybackStatus::paused    ? "  paused"
                                                      : "  stopped";
            if (track.hasTrack())
                line += " " + shown(track.title) + " by " + shown(track.artist);
        }
        // Added for a player that does not answer as well; without an Identity the filter goes by
        // the bus name alone.
        line += "  " + followedAs(filter, player.name, identity);
        text += line + "\n";
    }
    // A bus without players is still a successful listing, so listed stays true.
    if (asked.empty())
        text = "no MPRIS2 player on the " + label + "\n";
    return {true, text};
}

} // namespace platform::mpris
