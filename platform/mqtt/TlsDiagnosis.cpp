// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/TlsDiagnosis.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

namespace platform::mqtt {

namespace {

int connectTo(const std::string& host, int port, int timeoutMs)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0)
            continue;
        // The waits of the connect and of the handshake, bounded.
        timeval timeout {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

bool isAddress(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

std::optional<std::string> diagnoseTls(
    const std::string& host, int port, const std::optional<std::string>& caFile, int timeoutMs)
{
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return std::nullopt;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // The same trust as the connection: the named authority, or the system's.
    if (caFile ? SSL_CTX_load_verify_locations(context.get(), caFile->c_str(), nullptr) != 1
               : SSL_CTX_set_default_verify_paths(context.get()) != 1)
        return caFile ? std::optional<std::string>("the certificate authority file cannot be read") : std::nullopt;
    // Verified, but not refused here: the handshake goes on, so the verdict can be read afterwards.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const int fd = connectTo(host, port, timeoutMs);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    std::optional<std::string> why;
    if (ssl) {
        SSL_set_fd(ssl.get(), fd);
        X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl.get());
        if (isAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
        } else {
            // SSL_set_tlsext_host_name, without the macro's cast.
            SSL_ctrl(
                ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
            X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0);
        }
        ERR_clear_error();
        if (SSL_connect(ssl.get()) != 1) {
            const unsigned long error = ERR_get_error();
            const char* reason = error ? ERR_reason_error_string(error) : nullptr;
            why = std::string("the handshake failed: ") + (reason ? reason : "the broker ended it");
        } else if (const long verdict = SSL_get_verify_result(ssl.get()); verdict != X509_V_OK) {
            why = std::string("the broker's certificate: ") + X509_verify_cert_error_string(verdict);
        }
        SSL_shutdown(ssl.get());
    }
    ::close(fd);
    return why;
}

} // namespace platform::mqtt
