// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Debian's mosquitto on 127.0.0.1 at a free port, with a configuration of the test's making: open to anyone,
// behind a password file, or behind TLS with a certificate made for it with openssl. stop() and start()
// again keep the port, as a broker that restarts does; it keeps no messages across that (no persistence).
class MosquittoBroker {
public:
    enum class Kind { plain, password, tls };
    static constexpr const char* kUser = "display";
    static constexpr const char* kPassword = "test-password-not-a-secret";

    explicit MosquittoBroker(Kind kind = Kind::plain);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts it and waits until it takes connections; false (with the reason on stderr) when it does not.
    bool start();
    void stop();
    bool running() const;

    // For a TLS broker, before start(): serve this certificate and key (PEM files) instead of the self-signed
    // one it makes.
    void useCertificate(const QString& certificateFile, const QString& keyFile);

    int port() const { return port_; }
    // The certificate authority that signed the TLS broker's certificate (it signed itself).
    QString caFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    bool prepare();

    Kind kind_;
    QTemporaryDir dir_;
    int port_ = 0;
    bool prepared_ = false;
    QString certificateFile_;
    QString keyFile_;
    std::unique_ptr<QProcess> process_;
};

} // namespace testsupport
