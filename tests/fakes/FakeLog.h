#pragma once

#include "platform/Log.h"

#include <string>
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
    std::vector<std::string> lines;
};

} // namespace fakes
