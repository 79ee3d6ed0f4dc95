// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpris/PlayerFilter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

namespace platform::mpris {

// Decides, by the player filter, which players the watcher mirrors at all. Where the bus name does not
// decide, it asks the player's Identity once (asynchronously, with a timeout) and lets the player in
// through `admitted` when the answer allows it. A player left out is one log line and is never mirrored.
class PlayerAdmission final : public QObject {
    Q_OBJECT
public:
    using Admitted = std::function<void(const QString& busName, const QString& owner)>;

    PlayerAdmission(
        QDBusConnection bus, PlayerFilter filter, int callTimeoutMs, Admitted admitted, QObject* parent = nullptr);

    // Whether the player `busName` owned by `owner` is to be mirrored now. False while its Identity is
    // being asked; `admitted` follows when the answer lets it in.
    bool admits(const QString& busName, const QString& owner);
    int pendingCalls() const { return pendingCalls_; }

private slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Decision {
        QString owner;
        bool answered = false;
        bool admitted = false;
    };

    void askIdentity(const QString& busName, const QString& owner);
    void noteLeftOut(const QString& busName, const QString& identity) const;

    QDBusConnection bus_;
    PlayerFilter filter_;
    int callTimeoutMs_;
    Admitted admitted_;
    std::map<QString, Decision> decisions_;
    int pendingCalls_ = 0;
};

} // namespace platform::mpris
