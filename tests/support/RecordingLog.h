#pragma once

#include "platform/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A log that keeps every line, for tests that check what was logged. Lines may come from any thread (a
// player's D-Bus thread, the audio thread); each read takes a copy under the lock.
class RecordingLog final : public platform::LogSink {
public:
    void write(std::string_view line) override
    {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // How many lines hold `part`.
    int count(std::string_view part) const
    {
        std::lock_guard lock(mutex_);
        return int(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& line) { return line.find(part) != line.npos; }));
    }
    bool contains(std::string_view part) const { return count(part) > 0; }
    // Every line, each ended by a newline: what a failed expectation shows.
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace testsupport
