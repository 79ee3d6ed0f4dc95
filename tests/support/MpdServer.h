#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Debian's mpd on 127.0.0.1 at a free port, playing into a null output (in real time, as a sound card would
// take it), with a music folder of the test's making and, when given, a password. stop() and start() again
// keep the port, the database and the queue, as a server that restarts does.
class MpdServer {
public:
    explicit MpdServer(QString password = {});
    ~MpdServer();
    MpdServer(const MpdServer&) = delete;
    MpdServer& operator=(const MpdServer&) = delete;

    // The folder the server's music is in; fill it before start() or call for an update afterwards.
    QString musicFolder() const { return dir_.filePath(QStringLiteral("music")); }

    // Starts it and waits until it takes connections; false (with its log on stderr) when it does not.
    bool start();
    void stop();
    bool running() const;
    int port() const { return port_; }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    QString password_;
    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};

} // namespace testsupport
