// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <optional>
#include <string>

namespace platform::mqtt {

// Why a TLS connection to host:port fails, in OpenSSL's words ("certificate has expired", "self-signed
// certificate", "hostname mismatch", ...), found by a handshake of its own with the same trust: the client
// library says only that a TLS error occurred. Blocks for at most a few seconds: for a worker thread. Absent
// when the handshake succeeds or the broker cannot be reached at all.
std::optional<std::string> diagnoseTls(
    const std::string& host, int port, const std::optional<std::string>& caFile, int timeoutMs = 3000);

} // namespace platform::mqtt
