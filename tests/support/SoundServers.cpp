#include "SoundServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

namespace {

// Every wait is bounded; a server that takes longer is a failed start.
constexpr int kStartMs = 10000;

} // namespace

SoundServers::SoundServers()
{
    for (const char* folder : {"runtime", "home", "config", "state", "data"})
        QDir(root_.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", path("runtime").toLocal8Bit());
    qputenv("HOME", path("home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    qputenv("XDG_STATE_HOME", path("state").toLocal8Bit());
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    // Anything that could point a client or a server at the user's own session instead.
    for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_COOKIE", "PULSE_SINK",
             "PULSE_SOURCE", "PULSE_CLIENTCONFIG", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CORE",
             "PIPEWIRE_NODE", "PIPEWIRE_CONFIG_DIR", "WIREPLUMBER_CONFIG_DIR"})
        qunsetenv(name);
    keepOffTheDevices();

    bus_ = std::make_unique<QProcess>();
    bus_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    bus_->start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (bus_->waitForStarted(kStartMs) && bus_->waitForReadyRead(kStartMs)) {
        const QByteArray address = bus_->readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    } else {
        error_ = QStringLiteral("the private session bus did not start");
    }
}

SoundServers::~SoundServers()
{
    stopAll();
    if (bus_) {
        bus_->terminate();
        bus_->waitForFinished(kStartMs);
    }
}

void SoundServers::keepOffTheDevices()
{
    // The session manager's monitors would open the machine's sound cards, cameras and Bluetooth (through the
    // system bus, shared with the user's own session); the tests need only their null sinks. These fragments
    // sort before the one that starts the monitors and are read beside the installed configuration.
    const auto write = [&](const QString& folder, const QByteArray& text) {
        QDir().mkpath(path(folder));
        QFile file(path(folder + QStringLiteral("/60-ravezavo-tests.lua")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            error_ = QStringLiteral("cannot write ") + file.fileName();
    };
    write(QStringLiteral("config/wireplumber/main.lua.d"),
        "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    write(QStringLiteral("config/wireplumber/bluetooth.lua.d"), "bluez_monitor.enabled = false\n");
}

QProcess* SoundServers::startDaemon(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    // A test that is killed (a timeout, a crash) takes its servers with it instead of leaving them running.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(kStartMs)) {
        error_ = program + QStringLiteral(" did not start: ") + process->errorString();
        return nullptr;
    }
    daemons_.push_back(std::move(process));
    return daemons_.back().get();
}

bool SoundServers::waitForFile(const QString& file, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(file)) {
        if (clock.elapsed() > ms) {
            error_ = file + QStringLiteral(" did not appear");
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

bool SoundServers::pactl(const QStringList& arguments, QString* output)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(kStartMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = QStringLiteral("pactl ") + arguments.join(u' ') + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

bool SoundServers::startPipeWire()
{
    if (!startDaemon(QStringLiteral("pipewire"), {}) || !waitForFile(path("runtime/pipewire-0"), kStartMs))
        return false;
    if (!startDaemon(QStringLiteral("wireplumber"), {}) || !startDaemon(QStringLiteral("pipewire-pulse"), {}))
        return false;
    if (!waitForFile(path("runtime/pulse/native"), kStartMs))
        return false;
    // The PulseAudio service answers once WirePlumber has set the graph up.
    QString info;
    return pactl({QStringLiteral("info")}, &info);
}

bool SoundServers::startPulseAudio()
{
    // No configuration file: only the modules named here, so no real device and no second server.
    return startDaemon(QStringLiteral("pulseaudio"),
               {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
                   QStringLiteral("module-null-sink sink_name=fallback_sink")})
        && waitForFile(path("runtime/pulse/native"), kStartMs) && pactl({QStringLiteral("info")});
}

void SoundServers::stopAll()
{
    // In reverse order of starting, each waited for, so a restarted server finds its socket free.
    while (!daemons_.empty()) {
        daemons_.back()->terminate();
        if (!daemons_.back()->waitForFinished(kStartMs)) {
            daemons_.back()->kill();
            daemons_.back()->waitForFinished(kStartMs);
        }
        daemons_.pop_back();
    }
}

bool SoundServers::addNullSink(const QString& name)
{
    if (!pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name}))
        return false;
    // PipeWire's PulseAudio service answers the load before the new node is in its graph, and a sink it does not
    // list yet cannot be made the default: the listing is the barrier.
    QElapsedTimer clock;
    clock.start();
    while (sinkState(name).isEmpty()) {
        if (clock.elapsed() > kStartMs) {
            error_ = QStringLiteral("the sink ") + name + QStringLiteral(" was loaded but never listed");
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool SoundServers::setDefaultSink(const QString& name)
{
    // The session manager applies it on its own time, and may not know a sink that was just added: asked again
    // until the server's answer names it.
    QElapsedTimer clock;
    clock.start();
    while (!pactl({QStringLiteral("set-default-sink"), name}) || defaultSink() != name) {
        if (clock.elapsed() > kStartMs) {
            error_ = QStringLiteral("the default sink did not become ") + name + QStringLiteral(" (") + error_
                + QStringLiteral(")");
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString SoundServers::defaultSink()
{
    QString sink;
    pactl({QStringLiteral("get-default-sink")}, &sink);
    return sink;
}

QString SoundServers::sinkState(const QString& name)
{
    QString list;
    pactl({QStringLiteral("list"), QStringLiteral("sinks"), QStringLiteral("short")}, &list);
    for (const QString& line : list.split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 5 && fields[1] == name)
            return fields.last().trimmed();
    }
    return {};
}

std::unique_ptr<QProcess> SoundServers::startPlaying(const QString& wavFile, const QString& sink)
{
    auto process = std::make_unique<QProcess>();
    QStringList arguments;
    if (!sink.isEmpty())
        arguments << QStringLiteral("--device=") + sink;
    // Small buffers, so that the sound reaches the sink when the benchmark thinks it does.
    arguments << QStringLiteral("--latency-msec=10") << wavFile;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("paplay"), arguments);
    process->waitForStarted(kStartMs);
    return process;
}

bool SoundServers::play(const QString& wavFile, const QString& sink)
{
    auto process = startPlaying(wavFile, sink);
    QElapsedTimer clock;
    clock.start();
    // The test's own event loop keeps running while it plays: frames arrive through it.
    while (process->state() != QProcess::NotRunning) {
        if (clock.elapsed() > 120000) {
            process->kill();
            error_ = QStringLiteral("paplay did not end");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process->waitForFinished(10);
    }
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace testsupport
