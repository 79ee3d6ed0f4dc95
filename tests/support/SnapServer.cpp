/*
 * Runs snapserver and its snapclients as child processes around one temporary folder, which holds
 * the configuration, data, logs and the files exchanged with the player script. The constructor
 * settles ports and folder; start() writes the configuration and launches the server, which
 * startClient(), call() and groupOf() need running. Control requests are JSON-RPC, one object a
 * line, each on a fresh TCP connection: startClient() polls groupOf(), which asks through call().
 * setProperties() and commands() bypass that connection and use files named after the stream.
 */
#include "SnapServer.h"
#include "LocalPorts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

SnapServer::SnapServer(const QString& playerScript, QStringList streams)
    : streams_(std::move(streams))
{
    // Chosen once here and not in start(), so a restarted server comes back where its clients and
    // the test expect it.
    controlPort_ = freePort();
    streamPort_ = freePort();
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    QFile::copy(playerScript, path(QStringLiteral("stream_player.py")));
    // The server runs the copy as the stream's control script, so it needs the execute bit
    // whatever the source file had.
    QFile::setPermissions(path(QStringLiteral("stream_player.py")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

SnapServer::~SnapServer()
{
    // The body runs before the members are destroyed, so the processes are dealt with while their
    // folder still exists.
    stop();
}

bool SnapServer::start()
{
    QString config = QStringLiteral("[server]\ndatadir = %1\n[http]\nenabled = false\n"
                                    "[tcp]\nbind_to_address = 127.0.0.1\nport = %2\n"
                                    "[stream]\nbind_to_address = 127.0.0.1\nport = %3\n")
                         .arg(path(QStringLiteral("data")))
                         .arg(controlPort_)
                         .arg(streamPort_);
    for (const QString& stream : streams_)
        config += QStringLiteral("source = process:///usr/bin/sox?name=%1&params=-n -r 48000 -b 16 -c 2 -t raw - synth "
                                 "36000 sine 440 vol 0.1&controlscript=%2\n")
                      .arg(stream, path(QStringLiteral("stream_player.py")));
    config += QStringLiteral("source = pipe://%1?name=Quiet&mode=create\n[logging]\nsink = stderr\n")
                  .arg(path(QStringLiteral("quiet.fifo")));
    QFile file(path(QStringLiteral("snapserver.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    // Flushes the buffered text to disk before the server reads it.
    file.close();
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    // Append keeps the output of earlier runs when the server is started again.
    server_->setStandardOutputFile(path(QStringLiteral("snapserver.log")), QIODevice::Append);
    server_->start(QStringLiteral("snapserver"), {QStringLiteral("-c"), path(QStringLiteral("snapserver.conf"))});
    if (!server_->waitForStarted(10000) || !waitUntilServing(*server_, controlPort_)) {
        QFile log(path(QStringLiteral("snapserver.log")));
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "snapserver did not come up on port %d:\n%s\n", controlPort_, log.readAll().constData());
        return false;
    }
    return true;
}

void SnapServer::stop()
{
    for (auto& client : clients_)
        endServer(client);
    // Leaves nothing to end twice when the destructor calls stop() after the test did.
    clients_.clear();
    endServer(server_);
}

bool SnapServer::startClient(const QString& hostId)
{
    auto client = std::make_unique<QProcess>();
    client->setProcessChannelMode(QProcess::MergedChannels);
    client->setStandardOutputFile(path(QStringLiteral("client-%1.log").arg(hostId)), QIODevice::Append);
    client->start(QStringLiteral("snapclient"),
        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(streamPort_),
            QStringLiteral("--hostID"), hostId, QStringLiteral("--player"), QStringLiteral("file:filename=null"),
            QStringLiteral("--logsink"), QStringLiteral("stderr")});
    if (!client->waitForStarted(10000))
        return false;
    // Stored before the wait, so stop() also ends a client that never shows up in a group.
    clients_.push_back(std::move(client));
    QElapsedTimer waited;
    waited.start();
    // The limit is checked between requests, so a slow call() can stretch the wait past 20
    // seconds.
    while (waited.elapsed() < 20000) {
        if (!groupOf(hostId).isEmpty())
            return true;
        QThread::msleep(20); // the client's hello reaches the server on its own time; nothing to wait on
    }
    return false;
}

bool SnapServer::setProperties(const QString& stream, const QByteArray& json)
{
    const QByteArray fifo = QFile::encodeName(path(stream + QStringLiteral(".in")));
    // The player opens its end once the server has started it; until then there is no reader (ENXIO).
    QElapsedTimer waited;
    waited.start();
    int fd = -1;
    // Non-blocking, because a plain open for writing would hang until a reader comes. Any failure
    // is retried, which also covers a pipe that does not exist yet.
    while ((fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && waited.elapsed() < 20000)
        QThread::msleep(10);
    if (fd < 0)
        return false;
    // Compact output puts the object on a single line, whatever the layout of `json`, and the
    // newline marks its end for the reader.
    const QByteArray line = QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact) + "\n";
    // A partial write counts as a failure.
    const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    ::close(fd);
    return written;
}

QStringList SnapServer::commands(const QString& stream) const
{
    QFile file(path(stream + QStringLiteral(".commands")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the last newline: "a\nb\n" gives two commands,
    // not three.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QJsonValue> SnapServer::call(const QString& method, const QJsonObject& params)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(controlPort_));
    if (!socket.waitForConnected(5000))
        return std::nullopt;
    QJsonObject message {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 4242},
        {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\r\n");
    QByteArray buffer;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        if (!socket.waitForReadyRead(1000))
            continue;
        buffer += socket.readAll();
        qsizetype end = 0;
        // One read may bring several lines or part of one. With `{..}\n{..` in the buffer the
        // first object is handled here, and the rest waits for the next read.
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QJsonObject answer = QJsonDocument::fromJson(buffer.left(end)).object();
            buffer.remove(0, end + 1);
            if (answer.value(QStringLiteral("id")).toInt() != 4242)
                continue; // a notification
            if (answer.contains(QStringLiteral("error")))
                return std::nullopt;
            return answer.value(QStringLiteral("result"));
        }
    }
    return std::nullopt;
}

QString SnapServer::groupOf(const QString& clientId)
{
    const auto status = call(QStringLiteral("Server.GetStatus"));
    if (!status)
        return {};
    // A missing key turns into an empty object or array at each step, so an answer of another
    // shape ends as "no group".
    const QJsonArray groups
        = status->toObject().value(QStringLiteral("server")).toObject().value(QStringLiteral("groups")).toArray();
    // A client that is listed but not connected does not count, so a host id known from an earlier
    // run gives an empty result until it joins again.
    for (const QJsonValue& group : groups)
        for (const QJsonValue& client : group.toObject().value(QStringLiteral("clients")).toArray())
            if (client.toObject().value(QStringLiteral("id")).toString() == clientId
                && client.toObject().value(QStringLiteral("connected")).toBool())
                return group.toObject().value(QStringLiteral("id")).toString();
    return {};
}

} // namespace testsupport
