// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace testsupport {

// A fake MPRIS2 player on its own connection to the private bus: it answers GetAll and Get from
// `properties` exactly as typed there (wrong types included), sends PropertiesChanged and Seeked on demand,
// can hold every call without an answer (a hung player), and can hand its name over.
class FakeMprisPlayer final : public QDBusVirtualObject {
public:
    // On the private bus, or on the bus at `busAddress` when one is given.
    explicit FakeMprisPlayer(
        QString busName, bool allowReplacement = false, bool replaceExisting = false, const QString& busAddress = {});
    ~FakeMprisPlayer() override;

    QDBusConnection& connection() { return connection_; }
    QString uniqueName() const { return connection_.baseService(); }
    const QString& busName() const { return busName_; }

    // org.mpris.MediaPlayer2.Player's properties as GetAll and Get answer them.
    QVariantMap properties;
    // Hold every call instead of answering (like a player that never answers).
    bool hang = false;
    int callsHeld() const { return static_cast<int>(held_.size()); }
    // The next this many GetAll calls are answered `lateByMs` late, or answered with an error.
    int lateGetAlls = 0;
    int lateByMs = 0;
    int failingGetAlls = 0;
    int getAllsSeen = 0;
    // Run right after each GetAll is answered (a player that signals as soon as it has answered).
    std::function<void()> afterGetAll;

    // org.mpris.MediaPlayer2.TrackList, when set: the queue's tracks, each a metadata map with its
    // mpris:trackid, as Tracks and GetTracksMetadata answer them. Unset: the player offers no TrackList.
    std::optional<QList<QVariantMap>> trackList;
    // Sets the queue and announces it with TrackListReplaced.
    void replaceTrackList(const QList<QVariantMap>& tracks);

    // Merges into `properties` and announces the change.
    void change(const QVariantMap& changed);
    // Announces without changing `properties` (for values a player announces differently from what it answers).
    void announce(const QVariantMap& changed, const QStringList& invalidated = {});
    void seeked(const QVariant& position);
    void releaseName();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QString connectionName_;
    QDBusConnection connection_;
    QString busName_;
    std::vector<QDBusMessage> held_;
};

// Properties of a playing track, the way well-behaved players send them.
QVariantMap playingTrack(const QString& trackId, const QString& title, const QString& artUrl = {});

} // namespace testsupport
