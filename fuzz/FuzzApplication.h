// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Log.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace fuzz {

// Once per process, before the first input: a QGuiApplication on the offscreen platform with the software
// renderer (image plugins, key sequences and the QML engine need one), and a log sink that counts lines
// instead of writing them, so that a run is not slowed down by its own output.
void startOffscreenApplication();

class CountingLog final : public platform::LogSink {
public:
    void write(std::string_view) override { ++lines; }
    std::size_t lines = 0;
};

// The sink startOffscreenApplication installed.
CountingLog& installedLog();

} // namespace fuzz
