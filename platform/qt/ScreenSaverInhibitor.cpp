// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/ScreenSaverInhibitor.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform::qt {

namespace {

// Asks the desktop's screen saver service over D-Bus to hold off blanking, and later takes that
// request back. inhibit() sends the call and returns; the answer comes through the event loop with
// a cookie, which release() has to send back. The three flags keep the order straight when
// release() is called before the answer is in.
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QString applicationName, QString reason)
    : applicationName_(std::move(applicationName))
    , reason_(std::move(reason))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    release();
}

void ScreenSaverInhibitor::inhibit()
{
    // A repeated call sends no second request, so there is one cookie to keep.
    if (requested_)
        return;
    requested_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        platform::logs::screens.warning(
            "ravezavo: no session bus, so the screen saver is not held off; the screen may blank");
        // Emitted before inhibit() returns, so a listener has to be connected before the call.
        emit answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << applicationName_ << reason_;
    // A service that stays silent ends in an error reply after the timeout, so the handler still
    // runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // Deleted later because the watcher is still emitting this signal.
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            platform::logs::screens.notice("ravezavo: no screen saver service answered ("
                + reply.error().name().toStdString() + "), so the screen may blank while the display runs");
            emit answered(false);
            return;
        }
        cookie_ = reply.value();
        inhibited_ = true;
        // inhibited_ has to be set by now, since release() would otherwise only note the wish
        // again and send nothing.
        if (released_) {
            released_ = false;
            release();
        }
        emit answered(true);
    });
}

void ScreenSaverInhibitor::release()
{
    if (!inhibited_) {
        // An answer still on its way is given back when it arrives.
        released_ = requested_;
        return;
    }
    // Cleared first, so a second release(), such as the destructor's, does not send the cookie
    // again.
    inhibited_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie_;
    // Bounded: the program is usually on its way out, and the service drops a vanished client's inhibition
    // anyway.
    QDBusConnection::sessionBus().call(call, QDBus::Block, kReleaseTimeoutMilliseconds);
}

} // namespace platform::qt
