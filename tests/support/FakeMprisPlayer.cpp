// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "FakeMprisPlayer.h"

#include "PrivateBus.h"

#include <QDBusMetaType>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace testsupport {

namespace {

// Qt keeps bus connections by name and hands back the existing one for a name in use. Numbering
// them gives each player a connection, and so a unique bus name, of its own.
int connectionCounter = 0;

} // namespace

FakeMprisPlayer::FakeMprisPlayer(
    QString busName, bool allowReplacement, bool replaceExisting, const QString& busAddress)
    : connectionName_(QStringLiteral("fake-player-%1").arg(++connectionCounter))
    , connection_(
          QDBusConnection::connectToBus(busAddress.isEmpty() ? testsupport::busAddress() : busAddress, connectionName_))
    , busName_(std::move(busName))
{
    // The object is registered before the name is claimed, so a client that reacts to the name
    // appearing finds something to call.
    connection_.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this);
    // Neither choice queues for a name that is taken. A takeover works only if the present owner
    // registered with AllowReplacement.
    connection_.interface()->registerService(busName_,
        replaceExisting ? QDBusConnectionInterface::ReplaceExistingService : QDBusConnectionInterface::DontQueueService,
        allowReplacement ? QDBusConnectionInterface::AllowReplacement : QDBusConnectionInterface::DontAllowReplacement);
}

FakeMprisPlayer::~FakeMprisPlayer()
{
    connection_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    // Released by a call, not left to the disconnection: the next test's player may want the name at once.
    if (connection_.isConnected())
        connection_.interface()->unregisterService(busName_);
    // Held calls are dropped here without a reply.
    held_.clear();
    QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeMprisPlayer::change(const QVariantMap& changed)
{
    // Stored before the signal goes out, so a client that answers it with Get or GetAll reads the
    // new values. Keys not in `changed` keep theirs.
    for (auto entry = changed.cbegin(); entry != changed.cend(); ++entry)
        properties[entry.key()] = entry.value();
    announce(changed);
}

void FakeMprisPlayer::announce(const QVariantMap& changed, const QStringList& invalidated)
{
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The order is fixed by the D-Bus Properties interface: the interface whose properties
    // changed, the new values, then the names of those to be read again.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << invalidated;
    connection_.send(signal);
}

void FakeMprisPlayer::seeked(const QVariant& position)
{
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"));
    // Sent with the type the variant holds, so a proper MPRIS position has to be passed as a
    // qlonglong of microseconds.
    signal << position;
    connection_.send(signal);
}

void FakeMprisPlayer::releaseName()
{
    // Only the name goes: the connection and the object stay, so calls to the unique name are
    // still answered.
    connection_.interface()->unregisterService(busName_);
}

QString FakeMprisPlayer::introspect(const QString&) const
{
    return {};
}

namespace {
const QString kTrackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
}

void FakeMprisPlayer::replaceTrackList(const QList<QVariantMap>& tracks)
{
    // Set before the signal, so a client that asks for the tracks at once gets the new queue.
    trackList = tracks;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/mpris/MediaPlayer2"), kTrackList, QStringLiteral("TrackListReplaced"));
    QList<QDBusObjectPath> ids;
    for (const QVariantMap& track : tracks)
        ids.push_back(track.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
    // The second argument is the track to be taken as current, here the first one. An empty queue
    // sends "/", because a D-Bus object path may not be empty.
    signal << QVariant::fromValue(ids) << QVariant::fromValue(ids.isEmpty() ? QDBusObjectPath("/") : ids.front());
    connection_.send(signal);
}

// Returning true tells Qt that the call is dealt with, now or later; on false Qt sends an error
// reply itself. The order of the checks matters: a hanging player holds property calls before they
// are counted or use up a planned failure or delay.
bool FakeMprisPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() == kTrackList && message.member() == QLatin1String("GetTracksMetadata") && trackList
        && !hang) {
        // QtDBus cannot marshal a list of maps until the type is registered; the static does that
        // once, on first use.
        static const QMetaType registered = qDBusRegisterMetaType<QList<QVariantMap>>();
        Q_UNUSED(registered);
        const auto wanted = qdbus_cast<QList<QDBusObjectPath>>(message.arguments().value(0));
        QList<QVariantMap> found;
        // The reply follows the order of the ids asked for, not that of the queue, and leaves out
        // ids it does not know.
        for (const QDBusObjectPath& id : wanted)
            for (const QVariantMap& track : *trackList)
                if (track.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>() == id)
                    found.push_back(track);
        connection.send(message.createReply(QVariant::fromValue(found)));
        return true;
    }
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties"))
        return false;
    if (hang) {
        // Kept, with true returned, so that Qt sends no error either and the caller waits until
        // its own timeout.
        held_.push_back(message);
        return true;
    }
    const auto arguments = message.arguments();
    if (message.member() == QLatin1String("GetAll")) {
        ++getAllsSeen;
        // Failures are used up before delays: with one of each set, the first GetAll fails, the
        // second is answered late and the third at once.
        if (failingGetAlls > 0) {
            --failingGetAlls;
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("not ready")));
        } else if (lateGetAlls > 0) {
            --lateGetAlls;
            // The properties are read when the timer fires, so changes made during the delay are
            // in the answer. With `this` as context, the timer does nothing once the player is
            // destroyed.
            QTimer::singleShot(lateByMs, this, [this, message, connection] {
                QDBusConnection(connection).send(message.createReply(QVariant::fromValue(properties)));
            });
        } else {
            connection.send(message.createReply(QVariant::fromValue(properties)));
            // Called for an answer sent at once, not after a late or failed one.
            if (afterGetAll)
                afterGetAll();
        }
        return true;
    }
    // Has to come before the general Get below, which ignores the interface name and would look
    // for "Tracks" in `properties`.
    if (message.member() == QLatin1String("Get") && arguments.size() == 2 && arguments.at(0).toString() == kTrackList) {
        if (!trackList || arguments.at(1).toString() != QLatin1String("Tracks")) {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no TrackList")));
            return true;
        }
        QList<QDBusObjectPath> ids;
        for (const QVariantMap& track : *trackList)
            ids.push_back(track.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
        // Get returns a variant by its D-Bus signature, hence the QDBusVariant around the list.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(ids)))));
        return true;
    }
    if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
        const QString name = arguments.at(1).toString();
        if (!properties.contains(name)) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
        return true;
    }
    return false;
}

QVariantMap playingTrack(const QString& trackId, const QString& title, const QString& artUrl)
{
    // The length is in microseconds: 215'000'000 is 215 s, or 3:35. The qlonglong casts make it
    // and the position 64-bit on the bus, where a plain int would go out as 32-bit.
    QVariantMap metadata {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId))},
        {QStringLiteral("xesam:title"), title},
        {QStringLiteral("xesam:artist"), QStringList {QStringLiteral("Artist")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Album")},
        {QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(215'000'000))},
    };
    // Without a cover the key is left out rather than sent empty.
    if (!artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return {
        {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Position"), QVariant::fromValue(qlonglong(0))},
        {QStringLiteral("Metadata"), metadata},
    };
}

} // namespace testsupport
