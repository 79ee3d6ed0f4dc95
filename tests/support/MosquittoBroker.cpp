// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "MosquittoBroker.h"
#include "LocalPorts.h"

#include <QFile>

#include <unistd.h>

#include <cstdio>

namespace testsupport {

namespace {

// Runs a tool to its end, for at most 30 s. Waiting also fails when the program could not be
// started, and the exit status is checked before the code because a crashed process has no
// meaningful code.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

MosquittoBroker::MosquittoBroker(Kind kind)
    : kind_(kind)
{
}

MosquittoBroker::~MosquittoBroker()
{
    // Asks the broker to end before the members go: QProcess's own destructor would kill it
    // outright, and the temporary folder holds its files.
    stop();
}

bool MosquittoBroker::prepare()
{
    // Chosen here and not in start(), so a restart reuses the port already in the configuration.
    // Until the first start, port() is 0.
    port_ = freePort();
    QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest stderr\n").arg(port_);
    // The flood tests publish faster than a loaded machine lets a subscriber read: the broker must queue them
    // all rather than drop what is beyond its default of a thousand per client.
    config += QStringLiteral("max_queued_messages 0\n");
    // As root mosquitto would switch to its own user, who cannot read the test's files.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    switch (kind_) {
    case Kind::plain:
        config += QStringLiteral("allow_anonymous true\n");
        break;
    case Kind::password:
        // -c creates the password file and -b takes the password from the arguments instead of
        // prompting for it, which would hang here.
        if (!run(QStringLiteral("mosquitto_passwd"),
                {QStringLiteral("-b"), QStringLiteral("-c"), path(QStringLiteral("passwords")), kUser, kPassword}))
            return false;
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(path(QStringLiteral("passwords")));
        break;
    case Kind::tls:
        // Skipped when useCertificate() has supplied a pair, or when an earlier attempt already
        // made one.
        if (certificateFile_.isEmpty()) {
            if (!run(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-nodes"), QStringLiteral("-keyout"), path(QStringLiteral("key.pem")),
                        QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")}))
                return false;
            useCertificate(caFile(), path(QStringLiteral("key.pem")));
        }
        config += QStringLiteral("allow_anonymous true\ncertfile %1\nkeyfile %2\n").arg(certificateFile_, keyFile_);
        break;
    }
    QFile file(path(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    // Set only once the configuration is written: after a failure the next start() prepares again,
    // with a newly picked port.
    prepared_ = true;
    return true;
}

void MosquittoBroker::useCertificate(const QString& certificateFile, const QString& keyFile)
{
    // Only remembered here; prepare() reads the paths when it writes the configuration. A call
    // after that has no effect on the broker, even across stop() and start().
    certificateFile_ = certificateFile;
    keyFile_ = keyFile;
}

bool MosquittoBroker::start()
{
    // A second start() leaves a running broker and its clients alone.
    if (running())
        return true;
    if (!prepared_ && !prepare())
        return false;
    process_ = std::make_unique<QProcess>();
    // The configuration sends the log to stderr, which ends up in this file. Appending keeps the
    // lines from before a restart.
    process_->setStandardErrorFile(path(QStringLiteral("mosquitto.log")), QIODevice::Append);
    process_->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
    if (!process_->waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start mosquitto: %s\n", qPrintable(process_->errorString()));
        return false;
    }
    // A started process has not necessarily opened its listener yet, so the port is tried until it
    // answers.
    if (!waitUntilServing(*process_, port_)) {
        QFile log(path(QStringLiteral("mosquitto.log")));
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "mosquitto did not come up on port %d:\n%s\n", port_, log.readAll().constData());
        return false;
    }
    return true;
}

void MosquittoBroker::stop()
{
    // Leaves process_ null, so running() turns false, while port_ and prepared_ stay for the next
    // start().
    endServer(process_);
}

bool MosquittoBroker::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

} // namespace testsupport
