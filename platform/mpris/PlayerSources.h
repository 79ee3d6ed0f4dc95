#pragma once

#include "platform/mpris/Metadata.h"

#include "platform/PlayerScripting.h"
#include "platform/Workspace.h"

#include <QPointer>

namespace platform::mpris {

class MprisWatcher;

// What the system is told of a track: its name and, on a stream, the title now playing. The notification
// and the player proxy both answer from this, so they never disagree.
struct TrackDescription {
    Text name;
    Text streamTitle;
};
TrackDescription describeTrack(const TrackMetadata& track);
// The file name in a track's address, percent-decoded, without its extension; absent when there is none.
Text fileNameOf(const Text& url);

// The player scripting for the two identities, answered from the watcher's mirror at the moment of each
// read. Once the watcher is gone (the program is ending) every read is that of a player not running.
class MirrorPlayerScripting final : public platform::PlayerScripting {
public:
    explicit MirrorPlayerScripting(QPointer<MprisWatcher> watcher)
        : watcher_(std::move(watcher))
    {
    }
    std::shared_ptr<const platform::PlayerSource> playerWithBundleIdentifier(
        std::string_view bundleIdentifier) override;

private:
    QPointer<MprisWatcher> watcher_;
};

class MirrorWorkspace final : public platform::Workspace {
public:
    explicit MirrorWorkspace(QPointer<MprisWatcher> watcher)
        : watcher_(std::move(watcher))
    {
    }
    std::vector<platform::RunningApplication> runningApplications() const override;

private:
    QPointer<MprisWatcher> watcher_;
};

} // namespace platform::mpris
