// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mqtt/TlsDiagnosis.h"

#include <openssl/bio.h>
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

// A certificate's date as OpenSSL writes it ("Dec 24 11:57:12 2026 GMT"): a fixed form of parsed fields, so
// nothing the broker chose reaches the log as text.
std::string dateOf(const ASN1_TIME* time)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!time || !out || ASN1_TIME_print(out.get(), time) != 1)
        return "an unreadable date";
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return std::string(text, static_cast<std::size_t>(length));
}

// The application's own slot of an SSL object (SSL_set_app_data, without the macro's cast).
constexpr int kFailureSlot = 0;

// The first check the broker's chain failed, with the dates of the certificate that failed it.
struct FirstFailure {
    long error = X509_V_OK;
    int depth = 0; // 0: the broker's own certificate, 1 and up: the authorities above it
    std::string validFrom;
    std::string validUntil;
};

// OpenSSL's verification callback: notes the first failure and lets the handshake go on, so that the verdict is
// known whatever else fails after it.
int noteFirstFailure(int ok, X509_STORE_CTX* store)
{
    if (ok)
        return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* failure = ssl ? static_cast<FirstFailure*>(SSL_get_ex_data(ssl, kFailureSlot)) : nullptr;
    if (failure && failure->error == X509_V_OK) {
        failure->error = X509_STORE_CTX_get_error(store);
        failure->depth = X509_STORE_CTX_get_error_depth(store);
        if (const X509* certificate = X509_STORE_CTX_get_current_cert(store)) {
            failure->validFrom = dateOf(X509_get0_notBefore(certificate));
            failure->validUntil = dateOf(X509_get0_notAfter(certificate));
        }
    }
    return 1;
}

// What is wrong, in words a venue's admin acts on, with OpenSSL's own or the date after them. The three checks that
// fail in practice say which one it was: the authority, the dates, the name.
std::string verdictText(const FirstFailure& failure, const std::string& host)
{
    const std::string words = X509_verify_cert_error_string(failure.error);
    const std::string which
        = failure.depth == 0 ? "the broker's certificate" : "a certificate authority in the broker's chain";
    switch (failure.error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "the broker's certificate is not from a trusted certificate authority: " + words;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return which + " has expired: valid until " + failure.validUntil;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        // More often this machine's clock than the certificate.
        return which + " is not valid yet: valid from " + failure.validFrom + ", is this machine's clock right?";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "the broker's certificate is made for another name than " + host + ": " + words;
    default:
        return which + ": " + words;
    }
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
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, noteFirstFailure);
    const int fd = connectTo(host, port, timeoutMs);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    std::optional<std::string> why;
    FirstFailure failure;
    if (ssl) {
        SSL_set_fd(ssl.get(), fd);
        SSL_set_ex_data(ssl.get(), kFailureSlot, &failure);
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
        } else if (failure.error != X509_V_OK) {
            why = verdictText(failure, host);
        }
        SSL_shutdown(ssl.get());
    }
    ::close(fd);
    return why;
}

} // namespace platform::mqtt
