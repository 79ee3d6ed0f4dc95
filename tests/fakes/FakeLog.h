#pragma once

#include "platform/Log.h"

#include <string>
#include <string_view>
#include <vector>

namespace fakes {

class FakeLog final : public platform::LogSink {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    // Every line, each ended by a newline: what a failed expectation shows.
    std::string text() const
    {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
    // How many lines hold `part`.
    int count(std::string_view part) const
    {
        int found = 0;
        for (const auto& line : lines)
            found += line.find(part) != std::string::npos ? 1 : 0;
        return found;
    }
    std::vector<std::string> lines;
};

} // namespace fakes
