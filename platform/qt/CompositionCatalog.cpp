/*
 * Finds scene folders on disk in order of precedence and turns them into lookups and a printable
 * list. entries() does the disk work: it gathers the places to look in, walks them in order and
 * marks a folder whose name was already met as shadowed. find(), names() and listing() call it
 * anew, so they reflect the disk at the moment of the call and nothing is cached. The order of its
 * result matters, because find() simply takes the first match.
 */
#include "platform/qt/CompositionCatalog.h"

#include "platform/LogLine.h"
#include "platform/qt/DirectoryBundle.h"
#include "platform/settings/SettingsTable.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <set>

namespace platform::qt {

namespace {

struct Place {
    QString folder;
    std::string origin;
};

} // namespace

CompositionCatalog::CompositionCatalog(std::string installedFolder)
    : installedFolder_(std::move(installedFolder))
{
}

CompositionCatalog CompositionCatalog::forRunningExecutable()
{
    return CompositionCatalog(DirectoryBundle::forRunningExecutable()->resourceDirectory() + "/compositions");
}

std::vector<CompositionCatalog::Entry> CompositionCatalog::entries() const
{
    // GenericDataLocation is $XDG_DATA_HOME first, then each of $XDG_DATA_DIRS, as the specification orders
    // them; a folder named twice (a data dir that is also the prefix) is looked at once.
    std::vector<Place> places;
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (qsizetype i = 0; i < data.size(); ++i)
        places.push_back({data[i] + QStringLiteral("/ravezavo/compositions"), i == 0 ? "yours" : "the system's"});
    places.push_back({QString::fromStdString(installedFolder_), "installed"});

    std::vector<Entry> found;
    std::set<std::string> seenFolders;
    std::set<std::string> seenNames;
    for (const Place& place : places) {
        const QDir folder(place.folder);
        // The canonical path is empty for a folder that does not exist, and resolves links, so two
        // routes to one folder count as one. Without that, its scenes would be listed twice and
        // seem to hide themselves.
        const std::string canonical = QFileInfo(place.folder).canonicalFilePath().toStdString();
        if (canonical.empty() || !seenFolders.insert(canonical).second)
            continue;
        QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            const std::string text = name.toStdString();
            const QString document = folder.filePath(name + QLatin1Char('/') + QLatin1String(kDocumentName));
            if (!settings::isCompositionName(text) || !QFileInfo(document).isFile())
                continue;
            // Only a folder that passed the check above claims its name, so one without a document
            // hides nothing. With "waves" in the user's folder and among the installed ones, two
            // entries result and the second is shadowed.
            const bool shadowed = !seenNames.insert(text).second;
            found.push_back({text, QDir::cleanPath(document).toStdString(), place.origin, shadowed});
        }
    }
    return found;
}

std::optional<std::string> CompositionCatalog::find(const std::string& name) const
{
    // Precedence order means a shadowed entry is never reached before the one that hides it.
    for (const Entry& entry : entries())
        if (entry.name == name)
            return entry.path;
    return std::nullopt;
}

std::vector<std::string> CompositionCatalog::names() const
{
    std::set<std::string> names;
    for (const Entry& entry : entries())
        names.insert(entry.name);
    return {names.begin(), names.end()};
}

std::string CompositionCatalog::listing() const
{
    const auto all = entries();
    if (all.empty())
        return "No compositions found (looked in $XDG_DATA_HOME and $XDG_DATA_DIRS under ravezavo/compositions, and in "
            + installedFolder_ + ")\n";
    // The longest name sets the column: plain names of 4 and 9 characters get 7 and 2 spaces after
    // them.
    std::size_t width = 0;
    for (const Entry& entry : all)
        width = std::max(width, entry.name.size());
    std::string text = "Compositions (composition = NAME), the first of a name wins:\n";
    for (const Entry& entry : all) {
        // Folder names come from the disk, a user's files: shown escaped like any outside text.
        const std::string name = escapedLogLine(entry.name);
        text += "  " + name + std::string(width + 2 - std::min(width, entry.name.size()), ' ') + entry.origin + "  "
            + escapedLogLine(entry.path) + (entry.shadowed ? "  (hidden by the one above)" : "") + "\n";
    }
    return text;
}

} // namespace platform::qt
