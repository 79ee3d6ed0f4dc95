#include "MosquittoBroker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

namespace {

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

bool accepts(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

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
    stop();
}

bool MosquittoBroker::prepare()
{
    port_ = freePort();
    QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest stderr\n").arg(port_);
    // As root mosquitto would switch to its own user, who cannot read the test's files.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    switch (kind_) {
    case Kind::plain:
        config += QStringLiteral("allow_anonymous true\n");
        break;
    case Kind::password:
        if (!run(QStringLiteral("mosquitto_passwd"),
                {QStringLiteral("-b"), QStringLiteral("-c"), path(QStringLiteral("passwords")), kUser, kPassword}))
            return false;
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(path(QStringLiteral("passwords")));
        break;
    case Kind::tls:
        if (!run(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), path(QStringLiteral("key.pem")),
                    QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")}))
            return false;
        config += QStringLiteral("allow_anonymous true\ncertfile %1\nkeyfile %2\n")
                      .arg(caFile(), path(QStringLiteral("key.pem")));
        break;
    }
    QFile file(path(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    prepared_ = true;
    return true;
}

bool MosquittoBroker::start()
{
    if (running())
        return true;
    if (!prepared_ && !prepare())
        return false;
    process_ = std::make_unique<QProcess>();
    process_->setStandardErrorFile(path(QStringLiteral("mosquitto.log")), QIODevice::Append);
    process_->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
    if (!process_->waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start mosquitto: %s\n", qPrintable(process_->errorString()));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!accepts(port_)) {
        if (process_->state() != QProcess::Running || waited.elapsed() > 20000) {
            QFile log(path(QStringLiteral("mosquitto.log")));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "mosquitto did not come up on port %d:\n%s\n", port_, log.readAll().constData());
            return false;
        }
        QThread::msleep(10); // polling a port that is about to open; nothing else to wait on
    }
    return true;
}

void MosquittoBroker::stop()
{
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(10000))
        process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

bool MosquittoBroker::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

} // namespace testsupport
