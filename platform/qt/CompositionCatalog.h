#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::qt {

// The scenes that composition = NAME can name: folders called NAME holding a document scene.qtz, looked up
// first in the user's $XDG_DATA_HOME/ravezavo/compositions/, then in each of $XDG_DATA_DIRS, then among the
// installed ones beside the program (<prefix>/share/ravezavo/compositions/). So a user drops a scene into
// their own folder, or one of the same name to stand in for an installed one, without touching installed
// files.
class CompositionCatalog {
public:
    // `installedFolder`: the program's own scenes, <resources>/compositions.
    explicit CompositionCatalog(std::string installedFolder);

    // The installed scenes of the running program.
    static CompositionCatalog forRunningExecutable();

    struct Entry {
        std::string name;
        std::string path; // the scene's document, NAME/scene.qtz
        std::string origin; // "yours", "the system's" or "installed"
        bool shadowed = false; // a folder of the same name earlier in the order wins
    };

    // Every scene found, in the order of the look-up (the first of a name is the one it finds), and within
    // one place by name.
    std::vector<Entry> entries() const;

    // The document that `name` finds; none when no place has it.
    std::optional<std::string> find(const std::string& name) const;

    // The names found, once each, sorted.
    std::vector<std::string> names() const;

    // What --list-compositions prints.
    std::string listing() const;

    static constexpr const char* kDocumentName = "scene.qtz";

private:
    std::string installedFolder_;
};

} // namespace platform::qt
