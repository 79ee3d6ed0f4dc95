// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The MPRIS2 metadata decoder and the property decoders beside it, fed with every shape of value a player
// can put on the bus.
//
// Input format, read front to back (one value, then the same value is decoded as each property):
//   value   := tag ...; the tag is a D-Bus type letter, any other byte picks one by its remainder
//   s o g   text            string, object path, signature
//   as      count text*     string list ("a" and any byte but "{" and "y")
//   a{      count (key value)*   a{sv} dictionary (a QVariantMap)
//   ay      text            byte array
//   v       value           QDBusVariant around a nested value
//   y b n q i u x t d       1, 1, 2, 2, 4, 4, 8, 8, 8 bytes, little-endian
//   text    := length byte < 255, then that many bytes (UTF-8 or not)
//            | 255, fragment length byte, fragment, byte e: the fragment repeated to about 2^(e % 28) bytes (a
//              length of that shape spreads the lengths evenly from a byte to the cap, rather than making
//              nearly every long text as long as the cap)
//   key     := byte >= 224: one of the keys the decoder knows | text
// Texts are capped as the bus caps a whole message (128 MiB), and nesting as it caps containers.

#include "FuzzApplication.h"
#include "FuzzInput.h"

#include "platform/mpris/Metadata.h"

#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QStringList>

#include <array>
#include <cmath>
#include <string_view>

namespace {

using fuzz::FuzzInput;
using platform::mpris::TrackMetadata;

constexpr std::size_t kLargestMessageBytes = std::size_t(128) * 1024 * 1024;
constexpr int kDeepestNesting = 64;
constexpr std::string_view kTags = "sogAavybnqiuxtdY"; // A: a{sv}, Y: ay

constexpr std::array<const char*, 12> kKnownKeys {"mpris:trackid", "xesam:title", "xesam:artist", "xesam:album",
    "mpris:artUrl", "xesam:url", "mpris:length", "vlc:nowplaying", "rhythmbox:streamTitle", "xesam:albumArtist",
    "xesam:trackNumber", "mpris:nonsense"};

class DBusValueReader {
public:
    explicit DBusValueReader(FuzzInput& input)
        : input_(input)
    {
    }

    QVariant value(int depth = 0)
    {
        if (depth >= kDeepestNesting)
            return QString();
        switch (tag()) {
        case 's':
            return text();
        case 'o':
            return QVariant::fromValue(QDBusObjectPath(text()));
        case 'g':
            return QVariant::fromValue(QDBusSignature(text()));
        case 'a': {
            QStringList list;
            for (int count = input_.byte(); count > 0 && !input_.atEnd(); --count)
                list.append(text());
            return list;
        }
        case 'A': {
            QVariantMap map;
            for (int count = input_.byte(); count > 0 && !input_.atEnd(); --count) {
                const QString name = key();
                map.insert(name, value(depth + 1));
            }
            return map;
        }
        case 'Y':
            return text().toUtf8();
        case 'v':
            return QVariant::fromValue(QDBusVariant(value(depth + 1)));
        case 'y':
            return QVariant::fromValue(input_.number<uchar>());
        case 'b':
            return (input_.byte() & 1) != 0;
        case 'n':
            return QVariant::fromValue(input_.number<short>());
        case 'q':
            return QVariant::fromValue(input_.number<ushort>());
        case 'i':
            return QVariant::fromValue(input_.number<int>());
        case 'u':
            return QVariant::fromValue(input_.number<uint>());
        case 'x':
            return QVariant::fromValue(input_.number<qlonglong>());
        case 't':
            return QVariant::fromValue(input_.number<qulonglong>());
        default:
            return input_.number<double>();
        }
    }

private:
    // The letters of a D-Bus signature ("a{" a dictionary, "as" a list, "ay" bytes), or a choice by remainder.
    char tag()
    {
        const char byte = char(input_.byte());
        if (byte == 'a') {
            const char element = char(input_.byte());
            return element == '{' ? 'A' : element == 'y' ? 'Y' : 'a';
        }
        return kTags.find(byte) != std::string_view::npos ? byte : kTags[std::uint8_t(byte) % kTags.size()];
    }

    QString key()
    {
        const std::uint8_t first = input_.byte();
        if (first >= 224)
            return QString::fromLatin1(kKnownKeys[(first - 224) % kKnownKeys.size()]);
        return text(first);
    }

    QString text() { return text(input_.byte()); }

    QString text(std::uint8_t lengthByte)
    {
        if (lengthByte < 255)
            return spend(input_.bytes(lengthByte), 1);
        const std::string_view fragment = input_.bytes(input_.byte());
        const std::size_t wanted = std::size_t(1) << (input_.byte() % 28);
        return fragment.empty() ? QString() : spend(fragment, std::max<std::size_t>(wanted / fragment.size(), 1));
    }

    // The fragment, repeated, as far as the message's budget goes. The fragment is converted once and then
    // repeated by Qt: a text of the cap's length costs a few copies, not a conversion of each of its bytes.
    QString spend(std::string_view fragment, std::size_t repeats)
    {
        repeats = fragment.empty() ? 0 : std::min(repeats, budget_ / fragment.size());
        budget_ -= repeats * fragment.size();
        if (repeats == 0)
            return QString();
        return QString::fromUtf8(fragment.data(), qsizetype(fragment.size())).repeated(qsizetype(repeats));
    }

    FuzzInput& input_;
    std::size_t budget_ = kLargestMessageBytes;
};

void checkTrack(const TrackMetadata& track)
{
    FUZZ_CHECK(!track.lengthMicroseconds || *track.lengthMicroseconds >= 0);
    FUZZ_CHECK(!track.trackId || !track.trackId->empty());
    FUZZ_CHECK(!track.trackId || *track.trackId != "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    FUZZ_CHECK(!track.artist || !track.artist->empty());
    const platform::Text stream = track.streamTitle();
    FUZZ_CHECK(!stream || stream == track.nowPlaying || stream == track.title);
    FUZZ_CHECK(track.trackKey().size() > 3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const QVariant value = DBusValueReader(input).value();
    const QString player = QStringLiteral(":1.42");

    const TrackMetadata track = platform::mpris::decodeMetadata(value, player);
    checkTrack(track);
    // GetAll hands the dictionary over inside a variant; the decoder must not see a difference.
    FUZZ_CHECK(platform::mpris::decodeMetadata(QVariant::fromValue(QDBusVariant(value)), player) == track);

    platform::mpris::decodePlaybackStatus(value, player);
    const auto position = platform::mpris::decodeMicroseconds(value, player, "Position");
    FUZZ_CHECK(!position || *position >= 0);
    const auto rate = platform::mpris::decodeRate(value, player);
    FUZZ_CHECK(!rate || (std::isfinite(*rate) && *rate > 0));
    return 0;
}
