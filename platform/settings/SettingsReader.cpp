// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/settings/SettingsReader.h"
#include "platform/settings/SettingsTable.h"

#include "platform/LogLine.h"
#include "platform/io/RegularFile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace platform::settings {

namespace {

const QString kFileName = QStringLiteral("ravezavo/ravezavo.conf");
// A settings file is a few lines; anything larger is not one.
constexpr qint64 kMaximumFileBytes = 256 * 1024;

// The toolkit reads these itself from the same arguments; they are declared only so that the parser steps
// over them (and over their values) instead of calling them unknown.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {{"platform", true}, {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true}, {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true}, {"geometry", true}, {"title", true}, {"icon", true}, {"name", true}, {"qmljsdebugger", true},
    {"reverse", false}, {"nograb", false}, {"dograb", false}, {"sync", false}, {"testability", false}};

// An address written as scheme://user:password@host holds a password that must not reach the log: it is
// shown without what stands before the "@", in every address of a list.
std::string withoutCredentials(const std::string& value)
{
    std::string shown;
    std::size_t from = 0;
    while (true) {
        const auto scheme = value.find("://", from);
        if (scheme == std::string::npos)
            return shown + value.substr(from);
        const auto hostStart = scheme + 3;
        const auto end = std::min(value.find_first_of(",/", hostStart), value.size());
        const auto at = value.rfind('@', end == 0 ? 0 : end - 1);
        shown += value.substr(from, hostStart - from);
        if (at != std::string::npos && at >= hostStart && at < end) {
            shown += "(not shown)";
            from = at;
        } else {
            from = hostStart;
        }
    }
}

std::string badValueLine(const SettingRow& row, const std::string& key, const std::string& value,
    const std::string& where, const std::string& accepted)
{
    const std::string shown = row.secret ? "(not shown)" : quotedForLog(withoutCredentials(value));
    return "ravezavo: bad value " + shown + " for " + key + where + "; accepted: " + accepted;
}

std::string helpDescription()
{
    return "Full-screen now-playing display for the music players on the session bus.\n"
           "\n"
           "Each option is also a setting of the same name in the settings file, one \"name = value\" a line\n"
           "(\"#\" starts a comment line): $XDG_CONFIG_HOME/ravezavo/ravezavo.conf (~/.config/ravezavo/...),\n"
           "else the first one in $XDG_CONFIG_DIRS (/etc/xdg/ravezavo/...). Options override the file.\n"
           "An on|off setting is --name for on and --no-name for off. Qt's own options (-platform NAME,\n"
           "-qwindowgeometry ..., ...) go to Qt.";
}

// As GNU programs print it: the version, then who holds the copyright and under which licence.
std::string versionText()
{
    return "ravezavo " RAVEZAVO_VERSION "\n"
           "Copyright (C) 2026 The ravezavo developers\n"
           "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::size_t editDistance(std::string_view from, std::string_view to)
{
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// The option a mistyped one was most likely meant to be, for the line that refuses it.
std::string nearestOption(std::string_view name)
{
    std::vector<std::string> names {"help", "version"};
    for (const SettingRow& row : settingsTable()) {
        if (row.secret)
            continue;
        names.push_back(row.name);
        if (row.kind == SettingRow::Kind::onOff)
            names.push_back("no-" + row.name);
    }
    std::string nearest;
    std::size_t best = std::string::npos;
    for (const std::string& candidate : names)
        if (const std::size_t distance = editDistance(name, candidate); distance < best) {
            best = distance;
            nearest = candidate;
        }
    return "--" + nearest;
}

// A command line option that is neither ours nor the toolkit's is a mistake (--no-audo would otherwise keep
// the default without a word). The line names it as typed, without its value, which may be a secret.
std::string unknownOptionLine(const QStringList& arguments, const QString& unknown)
{
    QString typed = QStringLiteral("--") + unknown;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == QStringLiteral("--"))
            break;
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (name == QStringLiteral("--") + unknown || name == QStringLiteral("-") + unknown) {
            typed = name;
            break;
        }
    }
    return "ravezavo: unknown option " + quotedForLog(typed.toStdString()) + "; the nearest setting is "
        + nearestOption(unknown.toStdString()) + " (see --help)";
}

// A value written in double quotes (screen = "HDMI-1") means what stands between them.
std::string withoutQuotes(std::string value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

QString optionHelp(const SettingRow& row)
{
    std::string help = row.help;
    if (!row.defaultText.empty())
        help += " (default: " + row.defaultText + ")";
    if (row.kind == SettingRow::Kind::action)
        help += " [command line only]";
    return QString::fromStdString(help);
}

void declareOptions(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromStdString(helpDescription()));
    // Not addHelpOption: its --help-all would promise a list of Qt's options that the parser cannot give
    // before the toolkit exists.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print this help and exit.")));
    parser.addOption(QCommandLineOption(
        {QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Print the version and exit.")));
    for (const SettingRow& row : settingsTable()) {
        const QString name = QString::fromStdString(row.name);
        if (row.kind == SettingRow::Kind::value) {
            QCommandLineOption option(name, optionHelp(row), QString::fromStdString(row.valueForm));
            // Declared so that a secret given here is refused by name, not repeated as an unknown option.
            if (row.secret)
                option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
            continue;
        }
        parser.addOption(QCommandLineOption(name, optionHelp(row)));
        if (row.kind == SettingRow::Kind::onOff) {
            QCommandLineOption off(QStringLiteral("no-") + name, QStringLiteral("turn %1 off").arg(name));
            off.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(off);
        }
    }
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        QCommandLineOption option(
            QString::fromLatin1(toolkit.name), QString(), toolkit.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Reads the settings file into `startUp`; false when a value in it is bad (startUp says why).
bool readFile(const QString& fileName, StartUp& startUp)
{
    const std::string shownName = quotedForLog(fileName.toStdString());
    if (QFileInfo(fileName).isDir()) {
        startUp.warnings.push_back("settings: cannot read " + shownName + " (it is a folder); using the defaults");
        return true;
    }
    // A regular file only, opened without blocking: a FIFO or a device in its place would hang the start.
    io::RegularFileRead file = io::readRegularFile(QFile::encodeName(fileName), kMaximumFileBytes);
    if (file.refusal == io::FileRefusal::tooLarge || file.refusal == io::FileRefusal::grew) {
        startUp.warnings.push_back("settings: " + shownName + " is too large for a settings file; using the defaults");
        return true;
    }
    if (file.refusal != io::FileRefusal::none) {
        const std::string why
            = file.refusal == io::FileRefusal::notRegular ? "it is not a regular file" : std::strerror(file.error);
        startUp.warnings.push_back("settings: cannot read " + shownName + " (" + why + "); using the defaults");
        return true;
    }
    const QByteArray bytes = std::move(file.bytes);
    const std::string baseDirectory = QFileInfo(fileName).absolutePath().toStdString();
    const QList<QByteArray> lines = bytes.split('\n');
    Settings settings;
    std::map<std::string, qsizetype> firstLines; // the line each key was first set on
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const std::string where = " in " + shownName + " line " + std::to_string(index + 1);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            // "mqtt-password hunter2" is a password all the same: the line is not repeated.
            const SettingRow* named = findSetting(line.section(QLatin1Char(' '), 0, 0).toStdString());
            const std::string shown
                = named && named->secret ? "(a line for " + named->name + ")" : quotedForLog(line.toStdString());
            startUp.warnings.push_back("settings: " + shown + where + " is no \"name = value\"; ignored");
            continue;
        }
        const std::string key = line.left(equals).trimmed().toStdString();
        const std::string value = withoutQuotes(line.mid(equals + 1).trimmed().toStdString());
        const SettingRow* row = findSetting(key);
        if (!row || row->kind == SettingRow::Kind::action) {
            startUp.warnings.push_back("settings: unknown setting " + quotedForLog(key) + where + "; ignored");
            continue;
        }
        if (const auto [first, isNew] = firstLines.emplace(key, index + 1); !isNew)
            startUp.warnings.push_back("settings: " + key + " is set twice in " + shownName + ", lines "
                + std::to_string(first->second) + " and " + std::to_string(index + 1) + "; the last one counts");
        if (const auto accepted = row->apply(settings, value, baseDirectory)) {
            startUp.errorLine = badValueLine(*row, key, value, where, *accepted);
            return false;
        }
    }
    startUp.settings = std::move(settings);
    return true;
}

} // namespace

std::optional<std::string> settingsFilePath()
{
    // The first place that has one, even when it cannot be read (a folder, no permission): that is worth a
    // line, where silently taking a file further down the list would not be.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString candidate = folder + QLatin1Char('/') + kFileName;
        if (QFileInfo::exists(candidate))
            return candidate.toStdString();
    }
    return std::nullopt;
}

StartUp readStartUp(const QStringList& arguments)
{
    StartUp startUp;
    QCoreApplication::setApplicationName(QStringLiteral("ravezavo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVEZAVO_VERSION));
    // The command line first: --help and --version answer whatever the file says, and a mistake typed
    // there is named before anything in the file.
    QCommandLineParser final;
    declareOptions(final);
    if (!final.parse(arguments)) {
        startUp.errorLine = "ravezavo: " + final.errorText().toStdString() + " (see --help)";
        if (!final.unknownOptionNames().isEmpty())
            startUp.errorLine = unknownOptionLine(arguments, final.unknownOptionNames().front());
        // An on|off option is a switch on the command line; say so rather than only that a value came.
        for (const SettingRow& row : settingsTable())
            if (row.kind == SettingRow::Kind::onOff
                && (final.errorText().contains(QString::fromStdString("'--" + row.name + "'"))
                    || final.errorText().contains(QString::fromStdString("'--no-" + row.name + "'"))))
                startUp.errorLine = "ravezavo: --" + row.name + " takes no value; accepted: --" + row.name
                    + " (on) or --no-" + row.name + " (off)";
        startUp.exitCode = 2;
        return startUp;
    }

    if (final.isSet(QStringLiteral("help"))) {
        QString help = final.helpText();
        help.replace(QStringLiteral("<executable_name>"), QStringLiteral("ravezavo"));
        startUp.output = help.toStdString();
        startUp.exitCode = 0;
        return startUp;
    }
    if (final.isSet(QStringLiteral("version"))) {
        startUp.output = versionText();
        startUp.exitCode = 0;
        return startUp;
    }
    if (const auto file = settingsFilePath(); file && !readFile(QString::fromStdString(*file), startUp)) {
        startUp.exitCode = 2;
        return startUp;
    }
    for (const QString& ignored : final.positionalArguments())
        startUp.warnings.push_back("argument " + quotedForLog(ignored.toStdString())
            + " ignored (no file is opened from the command line; see --help)");

    // In the order given, so that the last of several mentions of a setting counts.
    const std::string workingDirectory = QDir::currentPath().toStdString();
    std::map<QString, qsizetype> seen;
    for (const QString& found : final.optionNames()) {
        const qsizetype occurrence = seen[found]++;
        const bool off = found.startsWith(QStringLiteral("no-"));
        const SettingRow* row = findSetting((off ? found.mid(3) : found).toStdString());
        if (!row || (off && row->kind != SettingRow::Kind::onOff))
            continue; // the toolkit's, or --help and --version
        if (row->secret) {
            startUp.errorLine = "ravezavo: --" + row->name
                + " is not taken on the command line, where every user of the machine can read it; put it in the "
                  "settings file";
            startUp.exitCode = 2;
            return startUp;
        }
        std::string value = off ? "off" : "on";
        if (row->kind == SettingRow::Kind::value)
            value = final.values(found).value(occurrence).toStdString();
        if (row->secretInAddress && withoutCredentials(value) != value) {
            startUp.errorLine = "ravezavo: --" + row->name
                + " with a password in an address is not taken on the command line, where every user of the "
                  "machine can read it; put it in the settings file";
            startUp.exitCode = 2;
            return startUp;
        }
        if (const auto accepted = row->apply(startUp.settings, value, workingDirectory)) {
            startUp.errorLine = badValueLine(*row, "--" + row->name, value, "", *accepted);
            startUp.exitCode = 2;
            return startUp;
        }
    }
    return startUp;
}

StartUp readStartUp(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.push_back(QString::fromLocal8Bit(argv[index]));
    return readStartUp(arguments);
}

Password readPasswordFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {
            std::nullopt, "cannot read the MQTT password file " + path + " (" + file.errorString().toStdString() + ")"};
    // A password is one line; a file far larger than one is the wrong file.
    const QByteArray head = file.read(4096);
    QByteArray line = head.left(head.indexOf('\n') < 0 ? head.size() : head.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return {std::nullopt, "the MQTT password file " + path + " has no password on its first line"};
    return {line.toStdString(), {}};
}

void checkBeforeShowing(StartUp& startUp)
{
    Settings& chosen = startUp.settings;
    const auto refuse = [&startUp](std::string line) {
        startUp.errorLine = "ravezavo: " + std::move(line);
        startUp.exitCode = 2;
    };
    if (chosen.listPlayers || startUp.exitCode)
        return;
    if (chosen.source == Settings::Source::mqtt && !chosen.mqtt)
        return refuse("source = mqtt needs a broker: set mqtt = mqtt://HOST:PORT (see --help)");
    if (chosen.source == Settings::Source::players && chosen.homeAssistant && !chosen.mqtt)
        return refuse("home-assistant in source needs the broker Home Assistant publishes on: set mqtt = "
                      "mqtt://HOST:PORT (see --help)");
    if (chosen.mqtt && (chosen.mqttPassword || chosen.mqttPasswordFile) && !chosen.mqttUsername)
        return refuse("a password on the broker needs a user name: set mqtt-username");
    if (chosen.mqtt && chosen.mqttPasswordFile) {
        Password password = readPasswordFile(*chosen.mqttPasswordFile);
        if (!password.password)
            return refuse(platform::escapedLogLine(password.error));
        chosen.mqttPassword = std::move(password.password);
    }
}

int reportEarlyExit(const StartUp& startUp)
{
    // As GNU programs do: help or a version that did not reach its reader (a full disk, a closed pipe) is a
    // failure, not a success.
    if (!startUp.output.empty()
        && (std::fputs(startUp.output.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout))) {
        std::fprintf(stderr, "ravezavo: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    if (!startUp.errorLine.empty())
        std::fprintf(stderr, "%s\n", startUp.errorLine.c_str());
    return startUp.exitCode.value_or(0);
}

} // namespace platform::settings
