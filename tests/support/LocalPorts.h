#pragma once

#include <QProcess>

#include <memory>

namespace testsupport {

// A port nobody listens on now on 127.0.0.1: the kernel's choice for a socket bound to port 0.
int freePort();
// Whether something on 127.0.0.1 takes a connection on the port now.
bool accepts(int port);
// Waits until a server the test just started takes connections on its port, at most 20 s; false when it
// ended or never did (the caller prints its log).
bool waitUntilServing(const QProcess& process, int port);
// Ends a server the test started: asked to, then killed when it does not go.
void endServer(std::unique_ptr<QProcess>& process);

} // namespace testsupport
