// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace viewtests {

// A FIFO that nobody writes to: whoever opens it for reading blocks until a writer comes. After `grace`,
// the watch comes as that writer, again and again until it ends, so a test of code that wrongly opens it
// ends within a bound and can tell that it did (`hadToUnblock`).
class FifoWatch {
public:
    FifoWatch(std::string path, std::chrono::milliseconds grace = std::chrono::seconds(5))
        : path_(std::move(path))
    {
        created_ = ::mkfifo(path_.c_str(), 0600) == 0;
        thread_ = std::thread([this, grace] {
            std::unique_lock lock(mutex_);
            if (ended_.wait_for(lock, grace, [this] { return done_; }))
                return;
            while (!ended_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
                // Succeeds only while a reader is blocked in open(); then that reader reads an end of file.
                const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    unblocked_ = true;
                    ::close(writer);
                }
            }
        });
    }
    ~FifoWatch() { finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool created() const { return created_; }
    const std::string& path() const { return path_; }

    // Ends the watch; whether some reader was blocked on the FIFO until the watch let it go.
    bool hadToUnblock()
    {
        finish();
        return unblocked_;
    }

private:
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    std::string path_;
    bool created_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> unblocked_ {false};
    std::thread thread_;
};

} // namespace viewtests
