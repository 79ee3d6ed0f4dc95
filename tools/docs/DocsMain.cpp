// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// ravezavo-docs: the man page's list of settings and the shell completions, written from the settings
// table at build time. Everything a user types is in that table, so a setting added there reaches --help,
// the man page and every shell at once.
//
//   ravezavo-docs man VERSION TEMPLATE OUT   TEMPLATE with @VERSION@ and @SETTINGS@ filled in
//   ravezavo-docs bash|zsh|fish OUT          the completion script for that shell

#include "platform/settings/SettingsTable.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::settings::SettingRow;
using platform::settings::settingsTable;

// Qt's own options that a user of the display is likely to type; the rest of Qt's stay Qt's business.
struct ToolkitOption {
    const char* name;
    const char* help;
    const char* choices; // space-separated, or empty for a free value
};
// These names are written with a single dash, unlike the settings, which get two.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", "The Qt platform plugin to show on", "xcb wayland offscreen"},
    {"qwindowgeometry", "The window's geometry before full screen (WxH+X+Y)", ""},
};

// The form must be exactly PATH; one with alternatives, such as "PATH|none", is handled by
// choices() instead. The completion writers ask this first.
bool isPath(const SettingRow& row)
{
    return row.kind == SettingRow::Kind::value && row.valueForm == "PATH";
}

// The literal values of a form such as "players|mqtt|mpd://HOST": its alternatives that are plain words, not
// placeholders (NAME, URL, mqtt://HOST:PORT), which a shell cannot offer.
std::vector<std::string> choices(const SettingRow& row)
{
    if (row.kind != SettingRow::Kind::value)
        return {};
    std::vector<std::string> words;
    std::stringstream form(row.valueForm);
    // An empty alternative is tested for by itself, because all_of is true for an empty word.
    // Digits, hyphens and capitals rule a word out: "auto|x11|NAME" gives only "auto".
    for (std::string word; std::getline(form, word, '|');)
        if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            words.push_back(word);
    return words;
}

// The separator goes before each word but the first, so there is none at the end and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& words, const char* separator = " ")
{
    std::string all;
    for (const auto& word : words)
        all += (all.empty() ? "" : separator) + word;
    return all;
}

// The help's first clause: a completion menu has one short line per option.
std::string shortHelp(const std::string& help)
{
    // When a mark is not found, find() gives npos and substr() keeps the whole text. "Show the
    // clock; off at night" becomes "Show the clock".
    std::string text = help.substr(0, help.find("; "));
    text = text.substr(0, text.find(": "));
    // The cut is made at the last space at or before index 69, so at most 69 characters and the
    // three dots make up the limit of 72.
    if (text.size() > 72)
        text = text.substr(0, text.rfind(' ', 69)) + "...";
    return text;
}

// Secret rows are left out of the completions for every shell; the man page still lists them, as
// entries of the settings file.
bool onCommandLine(const SettingRow& row)
{
    return !row.secret;
}

// --- man ---------------------------------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped (a hyphen in an option is a minus sign to roff), and no line
// may start with a control character.
std::string roff(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A leading dot or quote would be read as a request; \& prints nothing but takes the first
    // place on the line. Only the start of the text is checked, so it must be a single line.
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string manSettings()
{
    std::ostringstream out;
    for (const SettingRow& row : settingsTable()) {
        const std::string name = roff(row.name);
        const std::string form = roff(row.valueForm);
        // .TP takes the line after it as the entry's tag, so the option line must follow at once
        // and the help comes after that.
        out << ".TP\n";
        switch (row.kind) {
        case SettingRow::Kind::value:
            // A secret value is shown the way it is written in the settings file, without dashes,
            // since it is refused as an option.
            if (row.secret)
                out << "\\fB" << name << " = \\fI" << form << "\\fR\n";
            else
                out << "\\fB\\-\\-" << name << "\\fR \\fI" << form << "\\fR\n";
            break;
        case SettingRow::Kind::onOff:
            out << "\\fB\\-\\-" << name << "\\fR, \\fB\\-\\-no\\-" << name << "\\fR\n";
            break;
        case SettingRow::Kind::action:
            out << "\\fB\\-\\-" << name << "\\fR\n";
            break;
        }
        // The full stop is added here, so help texts in the table go without one.
        out << roff(row.help) << ".\n";
        if (row.kind == SettingRow::Kind::action)
            out << "On the command line only.\n";
        else if (row.secret)
            out << "On the command line it is refused (exit status 2): every user of the machine can read a "
                   "program's command line.\n";
        else
            out << "In the settings file: \\fB" << name << " = \\fI" << form << "\\fR.\n";
        if (!row.defaultText.empty())
            out << "Default: " << roff(row.defaultText) << ".\n";
    }
    return out.str();
}

// Returns the exit status for main(): 1 when the template cannot be read.
int writeMan(const std::string& version, const std::string& templatePath, std::ostream& out)
{
    std::ifstream in(templatePath);
    if (!in) {
        std::cerr << "ravezavo-docs: cannot read " << templatePath << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // The settings placeholder takes its newline with it, because each line from manSettings()
    // already ends in one; otherwise a blank line would stay behind in the page.
    for (const auto& [placeholder, value] :
        {std::pair<std::string, std::string> {"@VERSION@", version}, {"@SETTINGS@\n", manSettings()}}) {
        // The search goes on after the inserted value, so a value that contains its own
        // placeholder is not expanded again and the loop ends.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    out << text;
    return 0;
}

// --- completions -------------------------------------------------------------------------------------------

constexpr const char* kWritten = "written from ravezavo's settings table by ravezavo-docs; edit that, not this";

// Sorts the options by what may follow them (a file, one of some words, free text), as each group
// becomes its own kind of arm in the script's case statement.
void writeBash(std::ostream& out)
{
    std::vector<std::string> options {"--help", "--version"};
    std::vector<std::string> freeValues;
    std::vector<std::string> paths;
    std::ostringstream choiceCases;
    for (const SettingRow& row : settingsTable()) {
        if (!onCommandLine(row))
            continue;
        options.push_back("--" + row.name);
        if (row.kind == SettingRow::Kind::onOff)
            options.push_back("--no-" + row.name);
        // Switches and actions take no value, so they need no arm and are only offered as options.
        if (row.kind != SettingRow::Kind::value)
            continue;
        if (isPath(row))
            paths.push_back("--" + row.name);
        else if (const auto words = choices(row); !words.empty())
            choiceCases << "        --" << row.name << ") COMPREPLY=($(compgen -W \"" << joined(words)
                        << "\" -- \"$cur\")); return ;;\n";
        else
            freeValues.push_back("--" + row.name);
    }
    for (const ToolkitOption& toolkit : kToolkitOptions) {
        options.push_back(std::string("-") + toolkit.name);
        if (*toolkit.choices)
            choiceCases << "        -" << toolkit.name << ") COMPREPLY=($(compgen -W \"" << toolkit.choices
                        << "\" -- \"$cur\")); return ;;\n";
        else
            freeValues.push_back(std::string("-") + toolkit.name);
    }
    // The script looks at the previous word first: after an option with a value it offers files,
    // words or nothing and returns. Only otherwise, and when the current word starts with a dash,
    // are the options offered.
    out << "# bash completion for ravezavo: " << kWritten << "\n"
        << "_ravezavo()\n"
        << "{\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    case $prev in\n"
        << "        " << joined(paths, "|") << ")\n"
        << "            compopt -o filenames 2>/dev/null\n"
        << "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
        << choiceCases.str() << "        " << joined(freeValues, "|") << ") return ;;\n"
        << "    esac\n"
        << "    [[ $cur == -* ]] && COMPREPLY=($(compgen -W \"" << joined(options) << "\" -- \"$cur\"))\n"
        << "}\n"
        << "complete -F _ravezavo ravezavo\n";
}

// Text inside a zsh _arguments spec, itself inside single quotes.
std::string zshQuoted(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string opened again. Brackets and colons separate the parts
        // of a spec and get a backslash: "1:2" becomes "1\:2".
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

void writeZsh(std::ostream& out)
{
    // Every spec line ends in a backslash, making one long _arguments command. The list in front
    // of a spec names what is no longer offered once it is used; "(- *)" rules out everything else
    // after help or version.
    out << "#compdef ravezavo\n# zsh completion for ravezavo: " << kWritten << "\n"
        << "_arguments -s \\\n"
        << "  '(- *)'{-h,--help}'[Print this help and exit]' \\\n"
        << "  '(- *)'{-v,--version}'[Print the version and exit]' \\\n";
    for (const SettingRow& row : settingsTable()) {
        if (!onCommandLine(row))
            continue;
        const std::string help = zshQuoted(shortHelp(row.help));
        switch (row.kind) {
        case SettingRow::Kind::value: {
            // A single space as the action makes zsh show the value's description without offering
            // any matches.
            std::string action = " ";
            if (isPath(row))
                action = "_files";
            else if (const auto words = choices(row); !words.empty())
                action = "(" + joined(words) + ")";
            out << "  '--" << row.name << "=[" << help << "]:" << zshQuoted(row.valueForm) << ":" << action << "' \\\n";
            break;
        }
        case SettingRow::Kind::onOff:
            // Each half of the pair excludes the other, so after --NAME the shell stops offering
            // --no-NAME.
            out << "  '(--no-" << row.name << ")--" << row.name << "[" << help << "]' \\\n"
                << "  '(--" << row.name << ")--no-" << row.name << "[Turn " << row.name << " off]' \\\n";
            break;
        case SettingRow::Kind::action:
            out << "  '--" << row.name << "[" << help << "]' \\\n";
            break;
        }
    }
    for (const ToolkitOption& toolkit : kToolkitOptions)
        out << "  '-" << toolkit.name << "[" << zshQuoted(toolkit.help) << "]:" << toolkit.name << ":"
            << (*toolkit.choices ? std::string("(") + toolkit.choices + ")" : std::string(" ")) << "' \\\n";
    // Ends the command that the backslashes above have kept open, so it must stay the last line
    // written.
    out << "  && return 0\n";
}

// Within fish's single quotes only the quote and the backslash need escaping: it's becomes
// 'it\'s'. The result includes its outer quotes, while zshQuoted() leaves them to the caller.
std::string fishQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

void writeFish(std::ostream& out)
{
    // The bare -f turns file names off for the whole command; path options switch them on again
    // for themselves with -F.
    out << "# fish completion for ravezavo: " << kWritten << "\n"
        << "complete -c ravezavo -f\n"
        << "complete -c ravezavo -s h -l help -d 'Print this help and exit'\n"
        << "complete -c ravezavo -s v -l version -d 'Print the version and exit'\n";
    for (const SettingRow& row : settingsTable()) {
        if (!onCommandLine(row))
            continue;
        const std::string help = fishQuoted(shortHelp(row.help));
        out << "complete -c ravezavo -l " << row.name;
        if (row.kind == SettingRow::Kind::value) {
            // -r demands a value, and -x demands one while also ruling out files. The words for -a
            // go in as one quoted string, which fish splits at the spaces.
            if (isPath(row))
                out << " -r -F";
            else if (const auto words = choices(row); !words.empty())
                out << " -x -a " << fishQuoted(joined(words));
            else
                out << " -x";
        }
        out << " -d " << help << "\n";
        if (row.kind == SettingRow::Kind::onOff)
            out << "complete -c ravezavo -l no-" << row.name << " -d " << fishQuoted("Turn " + row.name + " off")
                << "\n";
    }
    // -o declares a long option with a single dash, the style of Qt's own options.
    for (const ToolkitOption& toolkit : kToolkitOptions)
        out << "complete -c ravezavo -o " << toolkit.name << " -x"
            << (*toolkit.choices ? " -a " + fishQuoted(toolkit.choices) : std::string()) << " -d "
            << fishQuoted(toolkit.help) << "\n";
}

// Status 2 stands for wrong arguments, while files that cannot be read or written give 1.
int usage()
{
    std::cerr << "usage: ravezavo-docs man VERSION TEMPLATE OUT | bash OUT | zsh OUT | fish OUT\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    const std::string& what = arguments[0];
    const bool man = what == "man";
    // With these counts the last argument is the output file in every form, which the code below
    // relies on.
    if ((man && arguments.size() != 4) || (!man && arguments.size() != 2))
        return usage();
    // Opening empties the output file, and this happens before writeMan() reads its template, so
    // the two must be different files.
    std::ofstream out(arguments.back());
    if (!out) {
        std::cerr << "ravezavo-docs: cannot write " << arguments.back() << "\n";
        return 1;
    }
    int code = 0;
    if (man)
        code = writeMan(arguments[1], arguments[2], out);
    else if (what == "bash")
        writeBash(out);
    else if (what == "zsh")
        writeZsh(out);
    else if (what == "fish")
        writeFish(out);
    else
        return usage();
    // Closing writes out what is still buffered, so an error such as a full disk may only show
    // now; the check has to come after it for the build to notice.
    out.close();
    if (!out) {
        std::cerr << "ravezavo-docs: cannot write " << arguments.back() << "\n";
        return 1;
    }
    return code;
}
