/*
 * Settles each player in up to two steps: the bus name first, and only where that leaves the
 * answer open, one asynchronous question for the Identity. The admits method returns at once in
 * either case; a player let in later arrives through the admitted_ callback from the event loop.
 * The decisions_ map ties each question to the owner it was put to, and both the reply handler and
 * the NameOwnerChanged slot check that owner.
 */
#include "platform/mpris/PlayerAdmission.h"

#include "platform/Log.h"
#include "platform/LogLine.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform::mpris {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// A player's Identity is short; a longer one is cut before it is matched or logged.
constexpr qsizetype kMaximumIdentityLength = 256;

} // namespace

PlayerAdmission::PlayerAdmission(
    QDBusConnection bus, PlayerFilter filter, int callTimeoutMs, Admitted admitted, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , filter_(std::move(filter))
    , callTimeoutMs_(callTimeoutMs)
    , admitted_(std::move(admitted))
{
    // A name whose owner goes or changes takes its decision with it, so a late answer for it is dropped.
    if (filter_.active() && bus_.isConnected())
        bus_.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
            SLOT(onNameOwnerChanged(QString, QString, QString)));
}

bool PlayerAdmission::admits(const QString& busName, const QString& owner)
{
    // An inactive filter lets every player in without a call or a map entry, which is why the
    // constructor then skips the signal.
    if (!filter_.active())
        return true;
    if (const auto byName = filterAdmitsByBusName(filter_, busName)) {
        if (!*byName)
            noteLeftOut(busName, {});
        return *byName;
    }
    // With the same owner, an unanswered question gives false without asking again, and an
    // answered one gives its stored result. A new owner under the old name is asked afresh.
    const auto known = decisions_.find(busName);
    if (known != decisions_.end() && known->second.owner == owner)
        return known->second.answered && known->second.admitted;
    askIdentity(busName, owner);
    return false;
}

void PlayerAdmission::askIdentity(const QString& busName, const QString& owner)
{
    // Replaces the entry of an earlier owner and starts unanswered. It has to be there before the
    // reply, which is dropped when it finds no entry with its owner.
    decisions_[busName] = Decision {owner};
    // Addressed to the owner, not the bus name, so the answer cannot come from a process that took
    // the name over.
    auto message = QDBusMessage::createMethodCall(owner, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("Identity");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, callTimeoutMs_), this);
    ++pendingCalls_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, busName, owner](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Counted down before the checks below, so a dropped answer also leaves the count right.
        --pendingCalls_;
        const auto decision = decisions_.find(busName);
        if (decision == decisions_.end() || decision->second.owner != owner)
            return; // the player left, or another took its name, meanwhile
        // A player without an Identity (or one that does not answer) is judged by its bus name alone.
        const QDBusPendingReply<QDBusVariant> reply = *call;
        const QString identity
            = reply.isError() ? QString() : reply.value().variant().toString().left(kMaximumIdentityLength);
        decision->second.answered = true;
        decision->second.admitted = filterAdmits(filter_, busName, identity);
        if (!decision->second.admitted) {
            noteLeftOut(busName, identity);
            return;
        }
        // Called after the decision is stored: if the callback calls admits for this player, it
        // gets true instead of a second question.
        admitted_(busName, owner);
    });
}

void PlayerAdmission::noteLeftOut(const QString& busName, const QString& identity) const
{
    std::string line = "players: not following " + platform::quotedForLog(busName.toStdString());
    if (!identity.isEmpty())
        line += " (" + platform::quotedForLog(identity.toStdString()) + ")";
    platform::log(line + ", as the settings players and ignore-players say");
}

void PlayerAdmission::onNameOwnerChanged(const QString& name, const QString& /*oldOwner*/, const QString& newOwner)
{
    // When a name goes, newOwner is empty and differs from the stored owner, so the entry is
    // erased. An entry already asked for the new owner is kept, with its answer or pending call.
    const auto decision = decisions_.find(name);
    if (decision != decisions_.end() && decision->second.owner != newOwner)
        decisions_.erase(decision);
}

} // namespace platform::mpris
