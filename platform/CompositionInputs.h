#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace platform {

// What a composition input holds, and so which values it takes.
enum class InputKind {
    text, // a string, or undefined while absent
    number, // a whole number
    boolean, // true or false
    image, // a picture, shown through a URL
    real, // a number with a fraction
    bands, // a list of numbers, each 0..1
};

struct InputDescription {
    std::string_view key; // the name the composition reads, `inputs.<key>`
    InputKind kind;
};

// The seven inputs the system sets for the current track, in the order it lists them.
inline constexpr InputDescription kTrackInputs[] = {
    {"Song", InputKind::text},
    {"Artist", InputKind::text},
    {"Album", InputKind::text},
    {"Duration", InputKind::number},
    {"Position", InputKind::number},
    {"State", InputKind::boolean},
    {"Artwork", InputKind::image},
};

// The lyrics feeder's inputs for the current track, absent while the track has no lyrics: the line sung now
// ("" between lines), the line after it, whether the lines have times, and the whole text; and the part of
// the line sung now that has been sung, word by word, absent while the line has no word times.
inline constexpr InputDescription kLyricsInputs[] = {
    {"Lyric", InputKind::text},
    {"NextLyric", InputKind::text},
    {"LyricsSynced", InputKind::boolean},
    {"Lyrics", InputKind::text},
    {"LyricSung", InputKind::text},
};

// The inputs the audio feeder sets from what the default output plays, up to the display's frame rate and
// only while there is sound; undefined while nothing is captured.
inline constexpr InputDescription kAudioInputs[] = {
    {"Level", InputKind::real}, // loudness 0..1 after a slow automatic gain
    {"Spectrum", InputKind::bands}, // 32 log-spaced bands from 30 Hz to 16 kHz
    {"Beat", InputKind::number}, // up by one on every detected beat
    {"Tempo", InputKind::real}, // beats per minute, 0 while unknown
};

// Inputs that the settings give for the whole run: the QR code to scan (a URL an Image shows; absent without
// qr) and the line that says what it is for.
inline constexpr InputDescription kQrInputs[] = {
    {"QrCode", InputKind::image},
    {"QrLabel", InputKind::text},
};

// The track after the current one, where the shown player's source knows it; absent where nobody does.
inline constexpr InputDescription kUpNextInputs[] = {
    {"NextSong", InputKind::text},
    {"NextArtist", InputKind::text},
};

// Every table of inputs a composition is given. A feeder of inputs beside the track's adds its own table
// here; the view publishes them all, each from the start, and refuses any other key.
inline constexpr std::span<const InputDescription> kInputTables[]
    = {kTrackInputs, kLyricsInputs, kAudioInputs, kQrInputs, kUpNextInputs};

// Calls `visit` with every input of every table, in order.
template <typename Visit> constexpr void forEachInput(Visit&& visit)
{
    for (const auto table : kInputTables)
        for (const InputDescription& input : table)
            visit(input);
}

// The input named `key`, none when no table has it.
constexpr std::optional<InputDescription> findInput(std::string_view key)
{
    for (const auto table : kInputTables)
        for (const InputDescription& input : table)
            if (input.key == key)
                return input;
    return std::nullopt;
}

} // namespace platform
