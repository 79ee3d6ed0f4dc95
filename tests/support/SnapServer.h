#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

// Debian's snapserver on 127.0.0.1 at free ports: a stream for each name given, each fed a sine by sox and
// with the test's player script (stream_player.py) behind it, whose properties the test sets; and a pipe
// stream "Quiet" that nothing feeds (idle). Real snapclients (null output) join it, each a group of its own.
// stop() and start() again keep the ports and what the server keeps on disk, as a server that restarts.
class SnapServer {
public:
    SnapServer(const QString& playerScript, QStringList streams = {QStringLiteral("Radio")});
    ~SnapServer();
    SnapServer(const SnapServer&) = delete;
    SnapServer& operator=(const SnapServer&) = delete;

    bool start();
    void stop();
    int controlPort() const { return controlPort_; }

    // A snapclient with that host id (its client id on the server); waits until the server lists it.
    bool startClient(const QString& hostId);
    // Hands a JSON object of properties (metadata included) to a stream's player, which passes it on.
    bool setProperties(const QString& stream, const QByteArray& json);
    // The control commands the stream's player received, oldest first.
    QStringList commands(const QString& stream) const;
    // A request on a connection of the test's own; its result, absent on an error or no answer.
    std::optional<QJsonValue> call(const QString& method, const QJsonObject& params = {});
    // The id of the group the client is in.
    QString groupOf(const QString& clientId);

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    QStringList streams_;
    QTemporaryDir dir_;
    int controlPort_ = 0;
    int streamPort_ = 0;
    std::unique_ptr<QProcess> server_;
    std::vector<std::unique_ptr<QProcess>> clients_;
};

} // namespace testsupport
