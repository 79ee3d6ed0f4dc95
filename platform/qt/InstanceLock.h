// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <optional>
#include <string>

namespace platform::qt {

// One display per screen: a lock file for a display and screen, held for the life of the process. The lock
// is the kernel's (flock), so a display that crashed leaves nothing stale behind; the file holds the
// holder's process id for the message a second display gives.
class InstanceLock {
public:
    enum class State {
        held, // this process holds it
        taken, // another process holds it (holderPid() says which, when it can be read)
        unavailable, // no lock could be made (problem() says why); the display runs without one
    };

    // Locks `<directory>/ravezavo/<key>.lock`; the folder is made private to the user when it is new, and a
    // folder or file that is a link, or a folder that belongs to someone else, is not used.
    InstanceLock(const std::string& runtimeDirectory, const std::string& key);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const noexcept { return state_; }
    std::optional<long> holderPid() const noexcept { return holderPid_; }
    const std::string& problem() const noexcept { return problem_; }
    const std::string& path() const noexcept { return path_; }

    // A file name for a display and a screen: ":0" and ":0.0" are one X screen, and whatever a name holds
    // besides letters, digits, '-' and '.' becomes '_'.
    static std::string keyFor(const std::string& display, const std::string& screen);

private:
    int fd_ = -1;
    State state_ = State::unavailable;
    std::optional<long> holderPid_;
    std::string problem_;
    std::string path_;
};

} // namespace platform::qt
