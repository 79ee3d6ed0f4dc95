// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::qt {

namespace {

std::string safeName(const std::string& text)
{
    static constexpr std::size_t kLongest = 80;
    std::string name;
    // The cut comes first and works on bytes, so the result is at most 80 characters, and a letter
    // of two UTF-8 bytes becomes two underscores.
    for (const char c : text.substr(0, kLongest)) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        name += plain ? c : '_';
    }
    return name;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

} // namespace

std::string InstanceLock::keyFor(const std::string& display, const std::string& screen)
{
    std::string normalised = display;
    // An X display without a screen number is screen 0 of it.
    const auto colon = normalised.rfind(':');
    // Only a dot after the last colon marks a screen number, so the dots of a host name do not
    // count. ":0" with screen "HDMI-A-1" gives "_0.0_HDMI-A-1", while "wayland-0" has no colon and
    // stays as it is.
    if (colon != std::string::npos && normalised.find('.', colon) == std::string::npos)
        normalised += ".0";
    return safeName(normalised) + "_" + safeName(screen);
}

InstanceLock::InstanceLock(const std::string& runtimeDirectory, const std::string& key)
{
    if (runtimeDirectory.empty() || runtimeDirectory.front() != '/') {
        problem_ = "no runtime folder";
        return;
    }
    const std::string folder = runtimeDirectory + "/ravezavo";
    // A folder left by an earlier run is fine here; the check below decides whether it may be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem_ = "cannot make " + folder + ": " + errorText(errno);
        return;
    }
    struct stat info { };
    // lstat() looks at the name itself, so a link to a folder is refused as well.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        problem_ = folder + " is not a folder of this user's";
        return;
    }
    path_ = folder + "/" + key + ".lock";
    // O_CLOEXEC matters for the lock: a program started from this one would otherwise inherit the
    // descriptor and could keep the lock after this process ends. O_NOFOLLOW refuses a link in the
    // last part of the path.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd_ < 0) {
        problem_ = "cannot open " + path_ + ": " + errorText(errno);
        return;
    }
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem_ = path_ + " is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            state_ = State::taken;
            char text[32] = {};
            // One byte less than the buffer is read, so the text always ends in a zero for
            // strtol(). The holder may not have written its id yet; holderPid_ then stays empty
            // and the state is still taken.
            const auto got = ::pread(fd_, text, sizeof text - 1, 0);
            if (got > 0) {
                char* end = nullptr;
                const long pid = std::strtol(text, &end, 10);
                if (end != text && pid > 0)
                    holderPid_ = pid;
            }
        } else {
            problem_ = "cannot lock " + path_ + ": " + errorText(error);
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    state_ = State::held;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or "99\n" written over "12345\n" would leave "99\n45\n". The lock is already
    // held, so a failure here costs only the id in the other display's message.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
}

InstanceLock::~InstanceLock()
{
    // Closing gives the lock back; the file stays, so that a display starting at this moment never locks
    // a file that is being removed.
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace platform::qt
