/*
 * Runs one dbus-daemon as a child process and puts the address it prints into
 * DBUS_SESSION_BUS_ADDRESS, so startPrivateBus() has to run before anything here connects to the
 * session bus. The process and its address are state shared by the three functions.
 */
#include "PrivateBus.h"

#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

QProcess* daemon = nullptr;
QString address;

} // namespace

QString busAddress()
{
    return address;
}

void startPrivateBus()
{
    daemon = new QProcess;
    daemon->setProgram(QStringLiteral("dbus-daemon"));
    daemon->setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Keeps the daemon's warnings on stderr out of the channel the address is read from.
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
    daemon->start();
    if (!daemon->waitForStarted(10000) || !daemon->waitForReadyRead(10000)) {
        std::fprintf(stderr, "cannot start a private dbus-daemon\n");
        std::exit(2);
    }
    address = QString::fromLocal8Bit(daemon->readLine()).trimmed();
    // Everything in this process that asks for "the session bus" gets the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
}

void stopPrivateBus()
{
    if (!daemon)
        return;
    daemon->terminate();
    if (!daemon->waitForFinished(5000))
        daemon->kill();
    delete daemon;
    daemon = nullptr;
}

} // namespace testsupport
