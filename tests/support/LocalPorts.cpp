/*
 * Helpers for tests that run a real server on the loopback address. A test takes a port from
 * freePort(), writes it into the server's configuration, starts the process and calls
 * waitUntilServing(), which tries accepts() until a connection succeeds. endServer() finishes the
 * process and empties the caller's pointer.
 */
#include "LocalPorts.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Port 0 in the address lets the kernel choose, so the number has to be read back after bind.
    // If either call fails, the result stays 0.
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
    // A successful probe is closed at once; the server sees a client that connects and leaves.
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

bool waitUntilServing(const QProcess& process, int port)
{
    QElapsedTimer waited;
    waited.start();
    while (!accepts(port)) {
        if (process.state() != QProcess::Running || waited.elapsed() > 20000)
            return false;
        QThread::msleep(10); // polling a port that is about to open; nothing else to wait on
    }
    return true;
}

void endServer(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(10000))
        process->kill();
    // Collects the process after a kill; the whole call takes at most about 15 s.
    process->waitForFinished(5000);
    process.reset();
}

} // namespace testsupport
