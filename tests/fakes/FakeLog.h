#pragma once

#include "platform/Log.h"

#include <string>
#include <vector>

namespace fakes {

class FakeLog final : public platform::LogSink {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

} // namespace fakes
