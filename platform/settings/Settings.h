// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::settings {

// Which screen the display goes full screen on. Only the desktop backend knows the screens; this says how
// to pick one whenever they change.
struct ScreenChoice {
    enum class Rule {
        primary, // the desktop's primary screen
        largest, // the one with the most pixels
        external, // the first that is not a laptop's built-in panel
        index, // the screen at `index` in the list --list-screens prints, counted from 0
        name, // the screen whose connector is called `name` (HDMI-1), as the toolkit reports it
    };
    Rule rule = Rule::primary;
    int index = 0;
    std::string name;

    bool operator==(const ScreenChoice&) const = default;
};

// What the settings file and the command line chose, typed and checked, handed to the backends at start-up.
// The system's own classes never see it: each backend takes the fields it needs.
struct Settings {
    // Players: follow only these (empty: every player), and never these. A name matches a player's bus-name
    // suffix or its Identity, case-insensitive, a prefix being enough.
    std::vector<std::string> players;
    std::vector<std::string> ignorePlayers;

    // Another composition than the bundle's: an absolute path, or the name of a scene folder (looked up in
    // the user's, the system's and the installed scenes at start-up); and whether to reload it at every save.
    std::optional<std::string> composition;
    std::optional<std::string> compositionName;
    bool watchComposition = false;

    // Lyrics of the track on the display (the player's text, files beside and tags inside local tracks): on,
    // since they stay on this machine and a track without any leaves the layout as it is. And an
    // LRCLIB-compatible server to ask when those have none: empty asks none, since sending track names out
    // is the user's choice. Checked when read: https://, or http:// to this machine's loopback only.
    bool lyrics = true;
    std::string lyricsServer;

    // Minutes a shown player may stay paused or stopped before the display shows its idle scene; 0: never.
    int idleAfterMinutes = 30;

    ScreenChoice screen;

    // Audio inputs for the composition from what the default output plays (its monitor, never a microphone).
    bool audio = true;

    // A QR code for the guests to scan (a URL, a Wi-Fi join string) and the line beside it. The text may hold
    // a network's password: from the settings file only, or the first line of qrFile, and never logged.
    std::optional<std::string> qr;
    std::optional<std::string> qrFile;
    std::optional<std::string> qrLabel;

    // Print the players on the bus, or the screens, and exit instead of showing anything.
    bool listPlayers = false;
    bool listScreens = false;
    bool listCompositions = false;

    // Several screens: a broker to publish what this display shows on (source = players), or to take it
    // from (source = mqtt), under one topic.
    struct Broker {
        std::string host;
        int port = 0;
        bool tls = false;
        bool operator==(const Broker&) const = default;
    };
    // mqtt: the broker's topic alone. players: what this machine finds: the MPRIS2 players on the buses
    // (when busPlayers), and the MPD and Snapcast servers listed in `source`.
    enum class Source { players, mqtt };
    std::optional<Broker> mqtt;
    std::optional<std::string> mqttTopic; // absent: ravezavo/<host name>
    Source source = Source::players;
    bool busPlayers = true; // "players" in the source list

    // Which buses the MPRIS2 players are watched on: system services (an AirPlay receiver) use the system bus.
    enum class PlayersBus { session, system, both };
    PlayersBus playersBus = PlayersBus::both;

    // A music server in the source list: mpd://[PASSWORD@]HOST[:PORT], snapcast://HOST[:PORT].
    struct Server {
        std::string host;
        int port = 0;
        std::string password; // MPD's; from the settings file only, never logged
        bool operator==(const Server&) const = default;
    };
    std::vector<Server> mpdServers;
    std::vector<Server> snapcastServers;
    // Where the MPD servers' music folder is on this machine: the .lrc beside a song is read from there.
    std::optional<std::string> mpdMusicFolder;
    // The Snapcast group or client (its name or id) whose stream is shown; absent: the first group playing.
    std::optional<std::string> snapcastClient;
    // Home Assistant's media players, as its MQTT Statestream publishes them on the mqtt broker ("home-assistant"
    // in the source list): these entities (media_player.NAME; empty: every media player), under this base
    // topic, their covers from this server (http(s)://HOST[:PORT]; empty: no covers).
    bool homeAssistant = false;
    std::vector<std::string> homeAssistantEntities;
    std::optional<std::string> homeAssistantTopic; // absent: homeassistant
    std::string homeAssistantUrl;
    std::optional<std::string> mqttUsername;
    std::optional<std::string> mqttPassword; // from the settings file only
    std::optional<std::string> mqttPasswordFile; // the password itself is read from this file at start-up
    std::optional<std::string> mqttCaFile; // absent: the system's certificate authorities
    bool mqttHomeAssistant = false;
};

} // namespace platform::settings
