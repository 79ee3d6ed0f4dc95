#pragma once

#include "platform/Log.h"

#include <string_view>

namespace testsupport {

// A log that drops every line: the benchmarks measure the work, not the writing of its log lines.
class DiscardingLog final : public platform::LogSink {
public:
    void write(std::string_view /*line*/) override { }
};

} // namespace testsupport
