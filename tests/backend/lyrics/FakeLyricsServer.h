// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace lyrics_test {

// An LRCLIB-compatible server on 127.0.0.1 for the tests: it records every request and answers with what
// the test scripted (a status and a body), or holds the request unanswered (a slow server).
class FakeLyricsServer final : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hold = false; // never answer
    };

    FakeLyricsServer();
    QUrl url() const;

    Answer answer;
    QList<QUrl> requests; // the address of each request, path and query
    int connections = 0;

    static QByteArray syncedJson(const QString& lrc);
    // Answers the held requests now, with `answer` (hold off).
    void releaseHeld();

private:
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket);
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace lyrics_test
