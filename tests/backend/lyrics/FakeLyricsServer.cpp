// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "FakeLyricsServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lyrics_test {

FakeLyricsServer::FakeLyricsServer()
{
    // Without a port the system picks a free one, so several servers can run at once; url() reads
    // it back.
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Takes connections until none is pending, as several may be waiting when the signal is
        // handled.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FakeLyricsServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

QByteArray FakeLyricsServer::syncedJson(const QString& lrc)
{
    return QJsonDocument(
        QJsonObject {{QStringLiteral("id"), 1}, {QStringLiteral("instrumental"), false},
            {QStringLiteral("plainLyrics"), QStringLiteral("plain words")}, {QStringLiteral("syncedLyrics"), lrc}})
        .toJson(QJsonDocument::Compact);
}

void FakeLyricsServer::serve(QTcpSocket* socket)
{
    // A request may arrive in pieces, so what came so far is kept on the socket itself and each
    // connection has its own buffer.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    // "GET /x?a=b HTTP/1.1" splits into three, and the middle part is recorded. A malformed line
    // is not recorded but still gets an answer.
    if (requestLine.size() >= 2)
        requests.append(QUrl(QString::fromLatin1(requestLine[1])));
    // Holding comes after recording, so a test can wait for the request to show up before it calls
    // releaseHeld().
    if (answer.hold) {
        held_.append(socket);
        return;
    }
    respond(socket);
}

void FakeLyricsServer::releaseHeld()
{
    answer.hold = false;
    // The pointer is null once the socket is deleted, and a client that gave up is no longer
    // connected; both are passed over.
    for (const auto& socket : held_)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            respond(socket);
    held_.clear();
}

void FakeLyricsServer::respond(QTcpSocket* socket)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
    response += "Content-Type: application/json\r\nConnection: close\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    response += answer.body;
    socket->write(response);
    // Closes only after the pending bytes are written, so the response goes out whole.
    socket->disconnectFromHost();
}

} // namespace lyrics_test
