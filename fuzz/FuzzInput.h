// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// Reads the fuzz input front to back, so that a seed file is written in the order it is read. Past the end
// every read gives zeros: a short input is still a whole value.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }

    bool atEnd() const noexcept { return at_ >= size_; }

    std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }

    template <typename T> T number() noexcept
    {
        std::uint8_t raw[sizeof(T)] = {};
        const std::size_t taken = std::min(sizeof(T), size_ - std::min(at_, size_));
        if (taken > 0)
            std::memcpy(raw, data_ + at_, taken);
        at_ += taken;
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // Up to `count` bytes as they are.
    std::string_view bytes(std::size_t count) noexcept
    {
        const std::size_t taken = std::min(count, size_ - std::min(at_, size_));
        const std::string_view text(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return text;
    }

    // Everything not read yet.
    std::string_view rest() noexcept { return bytes(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A property the target checks: a failure is a finding, so it aborts like a sanitizer report would.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

} // namespace fuzz
