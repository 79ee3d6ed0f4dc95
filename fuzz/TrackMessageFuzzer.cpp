// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The track message a follower takes from the broker: any bytes, as a hostile publisher on the topic would
// send them. What is accepted must survive the trip through the leader's encoding unchanged, its texts
// within the players' cap, its position sane at any time.

#include "FuzzApplication.h"

#include "platform/mqtt/TrackMessage.h"
#include "platform/track/TrackText.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = (fuzz::startOffscreenApplication(), true);
    (void)started;
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto decoded = platform::mqtt::decodeTrack(payload);
    if (!decoded.message)
        return 0;
    const auto& message = *decoded.message;
    for (const auto* text : {&message.title, &message.artist, &message.album, &message.streamTitle})
        if (*text && QString::fromStdString(**text).size() > platform::track::kLongestText)
            std::abort();
    for (const std::int64_t at : {std::int64_t {0}, message.positionTimeMs, std::int64_t {253402300799000}}) {
        const double position = message.positionAt(at);
        if (!std::isfinite(position) || position < 0)
            std::abort();
    }
    const auto again = platform::mqtt::decodeTrack(platform::mqtt::encodeTrack(message));
    if (!again.message || !(*again.message == message))
        std::abort();
    (void)platform::mqtt::userInfoOf(message);
    return 0;
}
