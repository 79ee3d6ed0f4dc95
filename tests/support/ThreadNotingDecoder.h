// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"
#include "platform/qt/QtImageDecoder.h"

#include <QThread>

#include <mutex>
#include <vector>

namespace players_test {

// Decodes as the program does, and notes the thread each decode ran on (for tests that keep decoding off the
// GUI thread; they link the Qt backend).
class ThreadNotingDecoder final : public platform::ImageDecoder {
public:
    platform::Image imageWithData(const platform::Bytes& data) override
    {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(QThread::currentThread());
        }
        return real_.imageWithData(data);
    }
    std::vector<QThread*> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QThread*> threads_;
    platform::qt::QtImageDecoder real_;
};

} // namespace players_test
