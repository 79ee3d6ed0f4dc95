#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A private dbus-daemon of the system bus's type, for the test alone: system services (an AirPlay receiver,
// a player run as a service) put their MPRIS2 players there. Its policy lets anyone own any name, as the
// real system bus does for services given the right to.
class SystemBus {
public:
    SystemBus();
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    bool start();
    void stop();
    // unix:path=... of the running daemon; what DBUS_SYSTEM_BUS_ADDRESS names.
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<QProcess> daemon_;
};

// Debian's shairport-sync (the AirPlay receiver) with its MPRIS2 player on the given system bus, playing to
// nothing (its pipe output into /dev/null). Nothing casts to it: it stays a stopped player without a track.
class ShairportSync {
public:
    explicit ShairportSync(QString systemBusAddress);
    ~ShairportSync();
    ShairportSync(const ShairportSync&) = delete;
    ShairportSync& operator=(const ShairportSync&) = delete;

    // Starts it and waits until its player is on the bus; false (with its log) when it is not.
    bool start();
    void stop();
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.ShairportSync";

private:
    QString busAddress_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
};

} // namespace testsupport
