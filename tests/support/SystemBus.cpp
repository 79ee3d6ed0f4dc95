/*
 * Runs two child processes for tests: a dbus-daemon configured as a system bus, and a
 * shairport-sync that puts its player on such a bus. The bus has to be started first, because its
 * address is known only once the daemon has printed it, and that address is then handed to the
 * receiver's constructor. Both classes write a configuration into their own temporary folder,
 * launch the program with it, and end it in stop(), which the destructors call too.
 */
#include "SystemBus.h"
#include "LocalPorts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace testsupport {

namespace {

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

SystemBus::SystemBus() = default;

SystemBus::~SystemBus()
{
    stop();
}

bool SystemBus::start()
{
    const QString config
        = QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n <type>system</type>\n <listen>unix:path=%1</listen>\n <auth>EXTERNAL</auth>\n"
                         " <policy context=\"default\">\n  <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "  <allow eavesdrop=\"true\"/>\n  <allow own=\"*\"/>\n </policy>\n</busconfig>\n")
              .arg(dir_.filePath(QStringLiteral("system_bus_socket")));
    // The socket path lies in this object's folder, so buses of several tests do not meet.
    if (!writeFile(dir_.filePath(QStringLiteral("system.conf")), config))
        return false;
    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    daemon_->start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + dir_.filePath(QStringLiteral("system.conf")), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1")});
    if (!daemon_->waitForStarted(10000) || !daemon_->waitForReadyRead(10000)) {
        std::fprintf(stderr, "cannot start a private system bus: %s\n", daemon_->readAllStandardError().constData());
        return false;
    }
    // Read from the daemon and not put together from the socket path, because the printed address
    // also carries the daemon's guid.
    address_ = QString::fromLocal8Bit(daemon_->readLine()).trimmed();
    return !address_.isEmpty();
}

void SystemBus::stop()
{
    endServer(daemon_);
}

ShairportSync::ShairportSync(QString systemBusAddress)
    : busAddress_(std::move(systemBusAddress))
{
}

ShairportSync::~ShairportSync()
{
    stop();
}

bool ShairportSync::start()
{
    // Ports are picked at each start, so a restarted receiver may listen elsewhere; tests find it
    // by its bus name.
    const QString config = QStringLiteral("general = {\n name = \"Test Receiver\";\n output_backend = \"pipe\";\n"
                                          " mpris_service_bus = \"system\";\n dbus_service_bus = \"system\";\n"
                                          " port = %1;\n udp_port_base = %2;\n udp_port_range = 4;\n};\n"
                                          "pipe = { name = \"/dev/null\"; };\n"
                                          "metadata = { enabled = \"yes\"; include_cover_art = \"no\"; };\n")
                               .arg(freePort())
                               .arg(freePort());
    if (!writeFile(dir_.filePath(QStringLiteral("shairport-sync.conf")), config))
        return false;
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the child alone: the test process keeps its own idea of the system bus.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress_);
    process_->setProcessEnvironment(environment);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(dir_.filePath(QStringLiteral("shairport-sync.log")));
    process_->start(QStringLiteral("shairport-sync"),
        {QStringLiteral("-c"), dir_.filePath(QStringLiteral("shairport-sync.conf")), QStringLiteral("-u")});
    if (!process_->waitForStarted(10000))
        return false;
    // Qt keeps connections by name, so this one is closed under the same name below; otherwise a
    // second start() would get the old connection back, even for another bus.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, QStringLiteral("shairport-sync-watch"));
    QElapsedTimer waited;
    waited.start();
    bool there = false;
    // The name is asked for before the clock is checked, so `there` holds the latest answer when
    // the loop ends.
    while (!(there = bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName)))
        && process_->state() == QProcess::Running && waited.elapsed() < 20000)
        QThread::msleep(20); // the receiver takes its name on its own time; nothing to wait on
    QDBusConnection::disconnectFromBus(QStringLiteral("shairport-sync-watch"));
    if (!there) {
        // The log holds stdout and stderr together, as the channels are merged above.
        QFile log(dir_.filePath(QStringLiteral("shairport-sync.log")));
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "shairport-sync did not put its player on the bus:\n%s\n", log.readAll().constData());
    }
    return there;
}

void ShairportSync::stop()
{
    endServer(process_);
}

} // namespace testsupport
