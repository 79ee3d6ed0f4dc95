// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/settings/SettingsTable.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform::settings {

namespace {

using Apply = decltype(SettingRow::apply);

// The view returned points into the caller's text, so it is good only as long as that text is;
// functions that keep a value copy it into a string first. Blanks and tabs inside the text stay.
std::string_view trimmed(std::string_view text)
{
    // The first character that is no blank also proves there is a last one, so the second search
    // needs no check of its own. For two blanks, "on" and a tab, first is 2, the last is 3, and
    // the length 3 - 2 + 1 gives "on".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Guards values that end up in names, paths, topics and shown text. Callers trim first, so a tab
// at either end has gone by then, while a tab or line break in the middle is refused.
bool hasControlCharacter(std::string_view text)
{
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would be
    // negative there, compare below 0x20 and be refused as control characters.
    return std::any_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Three outcomes: true, false, or nothing when the word is neither, an empty value included. The
// caller must tell "off" from "not understood", which is why this is not a plain bool.
std::optional<bool> onOffValue(std::string_view value)
{
    std::string lower(value);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF. With the copy in lower case, "On", "YES" and "true" all match the lists below.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* on : {"on", "yes", "true", "1"})
        if (lower == on)
            return true;
    for (const char* off : {"off", "no", "false", "0"})
        if (lower == off)
            return false;
    return std::nullopt;
}

// Sets the pattern for the makers below: each returns a row whose apply function writes one or
// more fields of Settings. It answers nothing on success, or the accepted form as text when it
// refuses a value, and a refused value leaves the settings as they were. That text describes the
// form and does not quote the value.
SettingRow onOff(std::string name, bool Settings::*field, std::string help)
{
    // The member pointer is captured by value, since the row lives on in the table long after this
    // call has returned. It names a field without naming an object, so the same row can fill any
    // Settings passed to it.
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const auto on = onOffValue(value);
        if (!on)
            return "on or off (also yes/no, true/false, 1/0)";
        settings.*field = *on;
        return std::nullopt;
    };
    // The default in the help is read from a freshly made Settings, so it follows the field's
    // initial value and cannot drift from it.
    const bool byDefault = Settings {}.*field;
    return {std::move(name), SettingRow::Kind::onOff, "on|off", byDefault ? "on" : "off", std::move(help), apply};
}

// A row for an option that asks for something to be done, such as listing the screens. It has no
// value form and no default text, and its apply function ignores whatever value it is passed. It
// can set the field but not clear it.
SettingRow action(std::string name, bool Settings::*field, std::string help)
{
    Apply apply = [field](Settings& settings, std::string_view, const std::string&) -> std::optional<std::string> {
        settings.*field = true;
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::action, "", "", std::move(help), apply};
}

// Names separated by commas; an empty value is an empty list, so the command line can clear the file's.
SettingRow nameList(std::string name, std::vector<std::string> Settings::*field, std::string help)
{
    // Builds the whole list before touching the field, so a bad name at the end does not leave
    // half a list behind. The new list replaces the old one and is not appended to it.
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        std::vector<std::string> names;
        const std::string_view all = trimmed(value);
        // The condition tests `all`, which does not change: it only skips the loop for an empty
        // value. Otherwise the loop ends at the break after the last name. For "a, b" the comma is
        // at 1, which gives "a", and the rest " b" is trimmed to "b". For "a," the rest is empty
        // after the comma, so the value is refused.
        for (std::string_view rest = all; !all.empty();) {
            const auto comma = rest.find(',');
            const std::string_view one = trimmed(rest.substr(0, comma));
            if (one.empty() || hasControlCharacter(one))
                return "NAME,... (player names separated by commas, none of them empty)";
            names.emplace_back(one);
            // With no comma left, substr above has already taken the whole rest. Leaving here also
            // keeps comma + 1 from being worked out from npos.
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        settings.*field = std::move(names);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "NAME,...", "", std::move(help), apply};
}

// A file's path: "~/" is the home folder, a relative path starts at the base folder.
SettingRow path(
    std::string name, std::optional<std::string> Settings::*field, std::string defaultText, std::string help)
{
    // Only the text is worked on; whether the file exists is not looked at here. The base
    // directory comes from the caller, so one row can serve both the settings file's folder and
    // the working folder.
    Apply apply = [field](Settings& settings, std::string_view value,
                      const std::string& baseDirectory) -> std::optional<std::string> {
        std::string path(trimmed(value));
        if (path.empty() || hasControlCharacter(path))
            return "PATH (a file's path: absolute, ~/..., or relative to the settings file or working folder)";
        // Only "~/" at the very start counts. substr(1) drops the "~" and keeps the "/", so with
        // HOME at /home/me, "~/a.txt" becomes "/home/me/a.txt". A form such as "~other/a.txt" is
        // taken as a relative path.
        if (path.rfind("~/", 0) == 0) {
            const char* home = std::getenv("HOME");
            path = std::string(home ? home : "") + path.substr(1);
        } else if (path.front() != '/') {
            // A relative path is joined to the base as it stands, without resolving "..": with the
            // base /etc/x, "../a" is stored as "/etc/x/../a".
            path = baseDirectory + "/" + path;
        }
        settings.*field = std::move(path);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "PATH", std::move(defaultText), std::move(help), apply};
}

// A composition: a scene's name (letters, digits, "-", "_" and "." inside, no "/" and no ".qtz": the
// folder it names is looked up at start-up), or else a document's path as `path` takes it.
SettingRow composition()
{
    // Starts from the ordinary path row to reuse its home folder and base folder handling, then
    // replaces the value form and the apply function.
    SettingRow row = path("composition", &Settings::composition, "default",
        "Show this composition: the name of a scene (--list-compositions lists them; a name is looked up in "
        "$XDG_DATA_HOME/ravezavo/compositions/NAME/, then $XDG_DATA_DIRS, then the installed scenes), or a "
        "composition file's path");
    row.valueForm = "NAME|PATH";
    // The copy must be taken before row.apply is assigned below. The new function holds it by
    // value, so it does not refer back to the local row, which is gone once this maker returns.
    Apply asPath = row.apply;
    row.apply = [asPath](Settings& settings, std::string_view value,
                    const std::string& baseDirectory) -> std::optional<std::string> {
        const std::string_view given = trimmed(value);
        // The name test comes first, so a bare word is a scene and not a file in the base folder.
        // "dusk" is a name; "dusk.qtz", "./dusk" and "scenes/dusk" fail the test and go on as
        // paths.
        if (isCompositionName(given)) {
            settings.compositionName = std::string(given);
            // At most one of compositionName and composition is set after a value is accepted.
            // Clearing the other one lets a name on the command line replace a path from the file,
            // and line by line the other way round.
            settings.composition.reset();
            return std::nullopt;
        }
        // asPath writes settings.composition itself when it accepts the value. When it refuses,
        // neither field has changed, and its text is joined to the name form so that the message
        // covers both.
        if (const auto refused = asPath(settings, value, baseDirectory))
            return "NAME (a scene, see --list-compositions) or " + *refused;
        settings.compositionName.reset();
        return std::nullopt;
    };
    return row;
}

// A server's address that track names may be sent to: https, or plain http that never leaves this machine
// (a server on the loopback address, as the tests run one); empty is none.
SettingRow serverAddress(std::string name, std::string Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string text(trimmed(value));
        if (!text.empty()) {
            // Strict mode makes QUrl report malformed input as invalid instead of repairing it, so
            // what is checked here is what the user wrote.
            const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            const QString host = url.host();
            // QUrl gives an IPv6 host without its brackets, so the comparison is with "::1" and
            // not "[::1]". The host is compared as text and not looked up: another name that
            // resolves to this machine does not count as loopback.
            const bool loopback = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
            // The host must be tested apart from isValid, since a URL without a host can still be
            // valid. Plain http to localhost passes, plain http to a host called nas is refused,
            // and https passes for both.
            if (hasControlCharacter(text) || !url.isValid() || host.isEmpty()
                || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback)))
                return "URL (https://..., or http:// to localhost or 127.0.0.1 only; empty for none)";
        }
        // Stores the trimmed text as it was typed, not QUrl's form of it. An empty text skips the
        // checks and gets here too, which lets a later value switch the server off.
        settings.*field = text;
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "URL", "", std::move(help), apply};
}

// A whole number of minutes, 0 included.
SettingRow minutes(std::string name, int Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view digits = trimmed(value);
        constexpr const char* kForm = "MINUTES (a whole number of minutes from 0 to 10080; 0: never)";
        // Limiting the length to five digits keeps std::stoi within int, so it cannot throw: the
        // largest number it sees is 99999. A sign, a decimal point or a unit fails the digit test.
        if (digits.empty() || digits.size() > 5
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return kForm;
        const int number = std::stoi(std::string(digits));
        // The limit is one week, 7 * 24 * 60 = 10080 minutes, the same number as in the text
        // above; change both together. 10080 is accepted and 10081 refused.
        if (number > 7 * 24 * 60)
            return kForm;
        settings.*field = number;
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "MINUTES", std::to_string(Settings {}.*field), std::move(help),
        apply};
}

// HOST[:PORT] after a scheme, an IPv6 address in brackets, a "/" at the end allowed; the port from 1 to 65535.
std::optional<std::pair<std::string, int>> hostAndPort(std::string_view rest, int defaultPort)
{
    // One slash only is dropped. A second one, or a path after the host, stays in the text and
    // fails the host or port check below.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::string_view host = rest;
    std::string_view port;
    // Brackets are handled first because an IPv6 address is full of colons, and the search for the
    // last colon would cut it in two. In "[::1]:1884" the closing bracket is at 4, so the host is
    // "::1" and the port text ":1884", then "1884".
    if (!rest.empty() && rest.front() == '[') { // an IPv6 address
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 1);
        // After the bracket there may be nothing or a colon. "[::1]1884" is refused instead of
        // having its digits read as a port.
        if (!port.empty() && port.front() != ':')
            return std::nullopt;
        if (!port.empty())
            port.remove_prefix(1);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // The colon is in the accepted set for the bracketed form. "@" is not, so a user name or
    // password before the host is refused for the callers that do not take it off themselves.
    const bool hostOk = !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
    });
    if (!hostOk)
        return std::nullopt;
    // The caller's default stands when there is no port, and also when a colon has nothing after
    // it, as in "nas:".
    int number = defaultPort;
    if (!port.empty()) {
        // Five digits at most, and digits alone, so atoi cannot overflow or stop half way. The
        // range still needs its own check: 0 and 99999 both pass this line and are refused below.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        number = std::atoi(std::string(port).c_str());
        if (number < 1 || number > 65535)
            return std::nullopt;
    }
    return std::pair {std::string(host), number};
}

// mqtt://host[:port] or mqtts://host[:port]; the port defaults to MQTT's own (1883, 8883 with TLS).
SettingRow broker(std::string name, std::optional<Settings::Broker> Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        static const char* accepted = "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        // The two prefixes cannot be confused, since the fifth character is ":" in one and "s" in
        // the other. Both are matched in lower case only, and the 7 and 8 removed below are their
        // lengths.
        std::string_view rest = trimmed(value);
        Settings::Broker broker;
        if (rest.rfind("mqtt://", 0) == 0) {
            rest.remove_prefix(7);
        } else if (rest.rfind("mqtts://", 0) == 0) {
            rest.remove_prefix(8);
            broker.tls = true;
        } else {
            return accepted;
        }
        const auto address = hostAndPort(rest, broker.tls ? 8883 : 1883);
        if (!address)
            return accepted;
        broker.host = address->first;
        broker.port = address->second;
        settings.*field = std::move(broker);
        return std::nullopt;
    };
    return {
        std::move(name), SettingRow::Kind::value, "mqtt://HOST:PORT|mqtts://HOST:PORT", "none", std::move(help), apply};
}

// A topic the display publishes under and subscribes to: levels separated by "/", none of MQTT's wildcards.
SettingRow topic(
    std::string name, std::optional<std::string> Settings::*field, std::string defaultText, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view topic = trimmed(value);
        // A topic with "+" or "#" is a filter in MQTT and cannot be published to, and topics
        // starting with "$" are kept for the broker's own use. A slash at either end would add an
        // empty level, which matters where TOPIC/track and the like are built on this one. The
        // empty test must come first, as front() and back() need a character.
        if (topic.empty() || topic.size() > 200 || hasControlCharacter(topic) || topic.front() == '/'
            || topic.back() == '/' || topic.find_first_of("+#") != std::string_view::npos || topic.front() == '$')
            return "TOPIC (levels separated by /, without + or #, not starting with $ or /)";
        settings.*field = std::string(topic);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "TOPIC", std::move(defaultText), std::move(help), apply};
}

// Where the track comes from: "mqtt" alone, or a list of this machine's players and music servers. A
// server's password (mpd://PASSWORD@HOST) is never repeated in a line about the value.
SettingRow source()
{
    Apply apply = [](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        static const char* accepted
            = "mqtt alone, or a list of players, mpd://[PASSWORD@]HOST[:PORT], snapcast://HOST[:PORT] and "
              "home-assistant separated by commas";
        // "mqtt" is compared with the whole value, so it is accepted only when it stands alone.
        // This branch changes the source kind and leaves the player and server fields as they are.
        const std::string_view all = trimmed(value);
        if (all == "mqtt") {
            settings.source = Settings::Source::mqtt;
            return std::nullopt;
        }
        // A scratch object collects the list, so a bad entry late in it returns without having
        // changed the real settings. Only the four fields copied after the loop are used.
        Settings chosen;
        // Cleared so that the buses are watched only when "players" is in the list, whatever the
        // field starts as. "home-assistant" alone thus leaves the bus players out.
        chosen.busPlayers = false;
        // Unlike the name list, this loop has no test for an empty value: its one entry is then
        // empty, matches no form and is refused. The same happens to an empty entry between two
        // commas.
        for (std::string_view rest = all;;) {
            const auto comma = rest.find(',');
            const std::string_view one = trimmed(rest.substr(0, comma));
            if (one == "players") {
                chosen.busPlayers = true;
            } else if (one == "home-assistant") {
                chosen.homeAssistant = true;
            } else if (one.rfind("mpd://", 0) == 0) {
                std::string_view address = one.substr(6);
                std::string password;
                // The last "@" divides password and host, so a password may hold "@" itself. For
                // "hush@nas:6601", at is 4, the password "hush" and the address "nas:6601". An "@"
                // with nothing before it is refused and not read as no password.
                if (const auto at = address.rfind('@'); at != std::string_view::npos) {
                    password = std::string(address.substr(0, at));
                    address.remove_prefix(at + 1);
                    if (password.empty() || password.size() > 1024 || hasControlCharacter(password))
                        return accepted;
                }
                const auto server = hostAndPort(address, 6600);
                if (!server)
                    return accepted;
                Settings::Server entry {server->first, server->second, std::move(password)};
                // Entries are compared after the default port has been filled in, so the same
                // server written with and without :6600 is kept once. Order is kept as well: the
                // first mention decides the place.
                if (std::find(chosen.mpdServers.begin(), chosen.mpdServers.end(), entry) == chosen.mpdServers.end())
                    chosen.mpdServers.push_back(std::move(entry));
            } else if (one.rfind("snapcast://", 0) == 0) {
                const auto server = hostAndPort(one.substr(11), 1705);
                if (!server)
                    return accepted;
                Settings::Server entry {server->first, server->second, {}};
                if (std::find(chosen.snapcastServers.begin(), chosen.snapcastServers.end(), entry)
                    == chosen.snapcastServers.end())
                    chosen.snapcastServers.push_back(std::move(entry));
            } else {
                return accepted; // mqtt among others included: a follower shows its leader and nothing else
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        // Reached only when the whole list has been accepted. The fields are replaced and not
        // merged, so a list on the command line drops the servers that the file named.
        settings.source = Settings::Source::players;
        settings.busPlayers = chosen.busPlayers;
        settings.homeAssistant = chosen.homeAssistant;
        settings.mpdServers = std::move(chosen.mpdServers);
        settings.snapcastServers = std::move(chosen.snapcastServers);
        return std::nullopt;
    };
    SettingRow row {"source", SettingRow::Kind::value, "players|mqtt|mpd://HOST|snapcast://HOST|home-assistant,...",
        "players",
        "Where the track comes from: mqtt (another display publishes it on the broker), or a list of players "
        "(the MPRIS2 players on the buses), mpd://[PASSWORD@]HOST[:PORT] (an MPD server, port 6600), "
        "snapcast://HOST[:PORT] (a Snapcast server's control port, 1705) and home-assistant (Home Assistant's "
        "media players through the mqtt broker); the shown player is chosen among all of them. An MPD password "
        "is taken from the settings file only",
        apply};
    row.secretInAddress = true;
    return row;
}

// Home Assistant's media player entities: media_player.NAME (or NAME alone), NAME of lower-case letters,
// digits and "_" as Home Assistant makes them; an empty value is every media player.
SettingRow entityList(std::string name, std::vector<std::string> Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        std::vector<std::string> entities;
        const std::string_view all = trimmed(value);
        // The same loop as in nameList: an empty value skips it and stores an empty list, while an
        // empty entry within a list is refused.
        for (std::string_view rest = all; !all.empty();) {
            const auto comma = rest.find(',');
            std::string_view one = trimmed(rest.substr(0, comma));
            // The prefix is taken off here and put back below, so both spellings end up the same.
            // "kitchen" and "media_player.kitchen" become one entry. The 13 is the prefix's
            // length, and the dot it ends with is not allowed in what remains, so an entity of
            // another kind such as "light.kitchen" is refused.
            if (one.rfind("media_player.", 0) == 0)
                one.remove_prefix(13);
            if (one.empty() || one.size() > 200 || !std::all_of(one.begin(), one.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                }))
                return "media_player.NAME,... (entity ids of lower-case letters, digits and _, separated by commas)";
            std::string entity = "media_player." + std::string(one);
            if (std::find(entities.begin(), entities.end(), entity) == entities.end())
                entities.push_back(std::move(entity));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        settings.*field = std::move(entities);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "media_player.NAME,...", "every media player", std::move(help),
        apply};
}

// A server of the user's own network that the display fetches from: http(s)://HOST[:PORT], nothing after the
// host but a "/"; empty is none.
SettingRow serverBase(std::string name, std::string Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        std::string text(trimmed(value));
        if (!text.empty()) {
            const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            // Anything beyond scheme, host and port is refused: a user name or password, a query,
            // a fragment or a path. The path may be empty or "/", the two ways of writing the bare
            // server.
            if (hasControlCharacter(text) || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
                || url.hasQuery() || url.hasFragment() || (url.path() != QLatin1String("/") && !url.path().isEmpty())
                || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                return "URL (http://HOST[:PORT] or https://HOST[:PORT]; empty for none)";
            // Drops the slash that the path check let through, so the address is stored in one
            // form whether or not it was typed with one.
            if (text.back() == '/')
                text.pop_back();
        }
        settings.*field = std::move(text);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "URL", "none", std::move(help), apply};
}

// A fixed choice of three words, matched exactly: "Both" is refused, unlike the on and off words,
// which are taken in any case. The field is written only in the branch that matches.
SettingRow playersBus()
{
    Apply apply = [](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view chosen = trimmed(value);
        if (chosen == "session")
            settings.playersBus = Settings::PlayersBus::session;
        else if (chosen == "system")
            settings.playersBus = Settings::PlayersBus::system;
        else if (chosen == "both")
            settings.playersBus = Settings::PlayersBus::both;
        else
            return "session, system or both";
        return std::nullopt;
    };
    return {"players-bus", SettingRow::Kind::value, "session|system|both", "both",
        "Which D-Bus buses the MPRIS2 players are watched on: the session's, the system's (where system "
        "services such as an AirPlay receiver put theirs), or both, with the same filters",
        apply};
}

// A name a server gives a group or a client: printable, bounded.
SettingRow serverName(
    std::string name, std::optional<std::string> Settings::*field, std::string defaultText, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view given = trimmed(value);
        // The length counts bytes, not letters, so a name in UTF-8 with accents reaches 256
        // sooner. Blanks inside the name are kept.
        if (given.empty() || given.size() > 256 || hasControlCharacter(given))
            return "NAME (printable, at most 256 bytes)";
        settings.*field = std::string(given);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "NAME", std::move(defaultText), std::move(help), apply};
}

// A user name: printable, not logged anywhere either (it says who may publish on the broker).
SettingRow userName(std::string name, std::optional<std::string> Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view user = trimmed(value);
        if (user.empty() || user.size() > 256 || hasControlCharacter(user))
            return "NAME (printable, at most 256 bytes)";
        settings.*field = std::string(user);
        return std::nullopt;
    };
    return {std::move(name), SettingRow::Kind::value, "NAME", "none", std::move(help), apply};
}

// A password: the rest of the line, kept as it is but for the blanks around it (a password may hold "#").
SettingRow password(std::string name, std::optional<std::string> Settings::*field, std::string help)
{
    Apply apply
        = [field](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view password = trimmed(value);
        // Only the characters around the password are trimmed, so one that starts or ends with a
        // blank or a tab cannot be given this way. The text returned on refusal names the form and
        // not the password.
        if (password.empty() || password.size() > 1024 || hasControlCharacter(password))
            return "PASSWORD (printable, at most 1024 bytes)";
        settings.*field = std::string(password);
        return std::nullopt;
    };
    SettingRow row {std::move(name), SettingRow::Kind::value, "PASSWORD", "none", std::move(help), apply};
    // The mark has to be set on the row, since apply sees only a value and cannot know whether it
    // came from the file or the command line.
    row.secret = true;
    return row;
}

// A text to show: printable, trimmed, at most `longest` bytes. A secret one (the QR code's text, which may
// be a Wi-Fi password) is refused on the command line and never repeated.
SettingRow shownText(
    std::string name, std::optional<std::string> Settings::*field, std::size_t longest, bool secret, std::string help)
{
    // The limit is captured by value together with the field, as each row made here has its own:
    // 512 for qr and 200 for qr-label. The message is built from the same number, so the two
    // cannot disagree.
    Apply apply = [field, longest](
                      Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view text = trimmed(value);
        if (text.empty() || text.size() > longest || hasControlCharacter(text))
            return "TEXT (printable, at most " + std::to_string(longest) + " bytes)";
        settings.*field = std::string(text);
        return std::nullopt;
    };
    SettingRow row {std::move(name), SettingRow::Kind::value, "TEXT", "none", std::move(help), apply};
    row.secret = secret;
    return row;
}

// A screen: a rule, an index or a connector's name. A name is as the toolkit reports it (HDMI-1, DP-2); it
// is matched without regard to case, since people write hdmi-1 as often as HDMI-1.
SettingRow screen()
{
    Apply apply = [](Settings& settings, std::string_view value, const std::string&) -> std::optional<std::string> {
        const std::string_view given = trimmed(value);
        static constexpr std::size_t kLongestName = 64;
        // This check must come before the digit test further down: all_of is true for an empty
        // text, which would then reach std::stoi and make it throw.
        if (given.empty() || given.size() > kLongestName || hasControlCharacter(given))
            return "primary, largest, external, a screen's number from 0 or a connector's name such as HDMI-1 "
                   "(see --list-screens)";
        // A new choice for each value, so an index or a name from an earlier setting does not
        // linger beside the new rule.
        ScreenChoice choice;
        // The copy in lower case serves the three keywords only. A connector's name is stored as
        // it was typed, and ignoring its case is left to the code that matches it.
        std::string lower(given);
        std::transform(
            lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == "primary") {
            choice.rule = ScreenChoice::Rule::primary;
        } else if (lower == "largest") {
            choice.rule = ScreenChoice::Rule::largest;
        } else if (lower == "external") {
            choice.rule = ScreenChoice::Rule::external;
        } else if (std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Three digits at most, so the index is 0 to 999 and std::stoi cannot overflow.
            // Leading zeros are harmless: "007" is 7. A value made of digits alone is taken as a
            // number, so it cannot name a connector.
            if (given.size() > 3)
                return "a screen's number from 0 to 999, or primary, largest, external or a connector's name";
            choice.rule = ScreenChoice::Rule::index;
            choice.index = std::stoi(std::string(given));
        } else {
            choice.rule = ScreenChoice::Rule::name;
            choice.name = std::string(given);
        }
        settings.screen = std::move(choice);
        return std::nullopt;
    };
    return {"screen", SettingRow::Kind::value, "SCREEN", "primary",
        "Go full screen on this screen: a connector's name as --list-screens shows it (HDMI-1), its number "
        "from 0, primary, largest, or external (the first that is no laptop's own panel); until it is "
        "connected, the primary one",
        apply};
}

} // namespace

// A new setting is a field in Settings and one row here (with the README's table row, which a test checks):
// --help, the file and the command line follow from the row. A value with forms of its own (a screen's
// name, index or rule) gets its own apply function beside the makers above.
const std::vector<SettingRow>& settingsTable()
{
    // Built on the first call and kept until the program ends. Being local to the function, it
    // does not depend on the order in which globals of different files are initialised, and
    // pointers to its rows stay valid because the vector is const.
    static const std::vector<SettingRow> rows {
        nameList("players", &Settings::players,
            "Follow only these players; a NAME matches the end of the player's bus name "
            "(org.mpris.MediaPlayer2.NAME) or its Identity, case-insensitive, and a prefix is enough"),
        nameList("ignore-players", &Settings::ignorePlayers,
            "Never follow these players (e.g. chromium,firefox), matched like players"),
        action("list-players", &Settings::listPlayers,
            "Print every source's players (the buses' MPRIS2 players, the MPD and Snapcast servers and Home "
            "Assistant's media players of source), what they play and whether they are followed, then exit"),
        composition(),
        action("list-compositions", &Settings::listCompositions,
            "Print the compositions that composition = NAME can name, and where each one comes from, then exit"),
        minutes("idle-after", &Settings::idleAfterMinutes,
            "Show the idle scene once the shown player has been paused or stopped this many minutes; 0: never"),
        onOff("watch-composition", &Settings::watchComposition,
            "Reload the composition whenever it or a file in its folder is saved; a broken save is logged and "
            "the last good scene stays"),
        onOff("lyrics", &Settings::lyrics,
            "Show the track's lyrics: the player's own, a .lrc file beside a local track, the track's tags, "
            "and the lyrics server's when one is set"),
        serverAddress("lyrics-server", &Settings::lyricsServer,
            "Ask this LRCLIB-compatible server for lyrics no player or file has (with lyrics on): the title, "
            "artist, album and length are sent; https only, or http to localhost/127.0.0.1"),
        screen(),
        onOff("audio", &Settings::audio,
            "Let the composition react to the music: analyse what the default output plays (its monitor, never a "
            "microphone) into the inputs Level, Spectrum, Beat and Tempo; nothing is recorded or sent anywhere"),
        // 512 bytes: the QR code's text; longer ones make modules too small to read across a room.
        shownText("qr", &Settings::qr, 512, true,
            "Show a QR code of this text for the guests to scan (a URL, or a Wi-Fi join string "
            "WIFI:T:WPA;S:name;P:password;;); in the settings file only, never logged (qr-file wins)"),
        path("qr-file", &Settings::qrFile, "none",
            "A file whose first line is the QR code's text (never logged); or qr in the settings file"),
        shownText("qr-label", &Settings::qrLabel, 200, false,
            "The line shown with the QR code, such as \"Scan to join the Wi-Fi\""),
        action("list-screens", &Settings::listScreens,
            "Print the connected screens, and which one the screen setting chooses, then exit"),
        source(),
        playersBus(),
        path("mpd-music-folder", &Settings::mpdMusicFolder, "none",
            "Where the MPD servers' music folder is on this machine: the .lrc file beside a song is read from there"),
        serverName("snapcast-client", &Settings::snapcastClient, "the first group playing",
            "The Snapcast group or client (its name or id) whose stream is shown"),
        entityList("home-assistant-entities", &Settings::homeAssistantEntities,
            "The Home Assistant media players shown with home-assistant in source (media_player.NAME,...)"),
        topic("home-assistant-topic", &Settings::homeAssistantTopic, "homeassistant",
            "The base topic of Home Assistant's MQTT Statestream (its base_topic) on the mqtt broker"),
        serverBase("home-assistant-url", &Settings::homeAssistantUrl,
            "Home Assistant's own address (http(s)://HOST:PORT): the media players' covers are fetched there, "
            "and from nowhere else"),
        broker("mqtt", &Settings::mqtt,
            "The MQTT broker: with source = players, publish what this display shows there; with source = mqtt, "
            "show what is published there"),
        topic("mqtt-topic", &Settings::mqttTopic, "ravezavo/<host name>",
            "The topic under which the track, the artwork, the status and the lyrics are published (TOPIC/track, "
            "TOPIC/artwork, TOPIC/status, TOPIC/lyrics)"),
        userName("mqtt-username", &Settings::mqttUsername, "The user name on the broker"),
        password("mqtt-password", &Settings::mqttPassword,
            "The password on the broker, in the settings file only (never logged; mqtt-password-file wins)"),
        path("mqtt-password-file", &Settings::mqttPasswordFile, "none",
            "A file whose first line is the password on the broker (never logged); or mqtt-password in the "
            "settings file"),
        path("mqtt-ca-file", &Settings::mqttCaFile, "the system's certificate authorities",
            "The certificate authority (PEM) that the mqtts:// broker's certificate must come from"),
        onOff("mqtt-home-assistant", &Settings::mqttHomeAssistant,
            "Publish Home Assistant discovery messages, so the room's track appears there as a sensor"),
    };
    return rows;
}

// Finds a row by its exact name, case included, or answers null for an unknown one, which the
// caller must check. The pointer goes into the static table, so it may be kept and must not be
// deleted.
const SettingRow* findSetting(std::string_view name)
{
    const auto& rows = settingsTable();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const SettingRow& row) { return row.name == name; });
    return found == rows.end() ? nullptr : &*found;
}

// Decides whether a composition value is a scene's name or a path. Because the name becomes a
// folder's name in a lookup, it must stay a single path component: no "/" is accepted, and
// refusing a leading dot rules out "." and "..".
bool isCompositionName(std::string_view text)
{
    constexpr std::size_t kLongestName = 64;
    // The empty test guards front(). The ".qtz" ending is matched in lower case only. Dots
    // elsewhere are fine: "dusk.v2" is a name, while "dusk.qtz" is left to be read as a path.
    if (text.empty() || text.size() > kLongestName || text.front() == '.' || text.ends_with(".qtz"))
        return false;
    return std::all_of(text.begin(), text.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; });
}

} // namespace platform::settings
