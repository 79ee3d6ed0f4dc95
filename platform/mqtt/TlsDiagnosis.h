// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <optional>
#include <string>

namespace platform::mqtt {

// Why a TLS connection to host:port fails, found by a handshake of its own with the same trust (the client
// library says only that a TLS error occurred): which check the broker's certificate failed (a certificate
// authority not trusted here, its dates, its name), with OpenSSL's words or the date, e.g. "the broker's
// certificate has expired: valid until Dec 24 11:57:12 2026 GMT"; or why the handshake itself failed. Blocks for at
// most a few seconds: for a worker thread. Absent when the handshake succeeds or the broker cannot be reached at all.
std::optional<std::string> diagnoseTls(
    const std::string& host, int port, const std::optional<std::string>& caFile, int timeoutMs = 3000);

} // namespace platform::mqtt
