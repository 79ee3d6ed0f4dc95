#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

// Real sound servers for one test, in a private runtime folder on a private session bus: PipeWire with
// WirePlumber and its PulseAudio service, or PulseAudio's own daemon. The test process's environment points
// at them (XDG_RUNTIME_DIR, HOME, the bus), so what the test starts finds them and nothing else.
class SoundServers {
public:
    SoundServers();
    ~SoundServers();

    // Each returns false (with the reason in `error()`) when the server does not come up in time.
    bool startPipeWire();
    bool startPulseAudio();
    void stopAll();

    // Through the server's PulseAudio interface (pactl), which both kinds offer.
    bool addNullSink(const QString& name);
    bool setDefaultSink(const QString& name);
    QString defaultSink();
    // The sink's state as the server reports it: "RUNNING", "IDLE" (open, nothing playing) or "SUSPENDED".
    QString sinkState(const QString& name);

    // Plays a WAV file to `sink` (the default when empty) and waits for it to end.
    bool play(const QString& wavFile, const QString& sink = {});
    // Starts playing and returns at once; the process ends on its own.
    std::unique_ptr<QProcess> startPlaying(const QString& wavFile, const QString& sink = {});

    QString path(const QString& name) const { return root_.filePath(name); }
    const QString& error() const { return error_; }

private:
    void keepOffTheDevices();
    QProcess* startDaemon(const QString& program, const QStringList& arguments);
    bool waitForFile(const QString& file, int ms);
    bool pactl(const QStringList& arguments, QString* output = nullptr);

    QTemporaryDir root_;
    std::unique_ptr<QProcess> bus_;
    std::vector<std::unique_ptr<QProcess>> daemons_;
    QString error_;
};

} // namespace testsupport
