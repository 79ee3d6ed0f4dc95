// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Image.h"
#include "platform/player/PlayerModel.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::mpris {

// Reads and decodes artwork off the GUI thread, on a small pool of its own. A job first gets its bytes
// (a file read, a data: URL's base64) and then decodes them; the GUI thread is handed the finished artwork, or
// why there is none, by a queued call and never waits for a job. Each job names who asked for it: a new one
// pushes out that requester's jobs that have not started (they end with "skipped"), so that a player changing
// covers faster than they decode makes no queue, and no memory, grow, while another player's cover still
// comes. Beyond a few waiting jobs in all, the oldest is pushed out whoever asked for it.
class ArtworkWorker final : public QObject {
    Q_OBJECT
public:
    // What a job's first step found: the bytes, or why there are none.
    struct Bytes {
        QByteArray bytes;
        QString refusal;
        QString fileSignature; // of a local file, as it was read
    };
    struct Result {
        std::shared_ptr<const platform::player::Artwork> artwork; // null when refused
        QString refusal;
        QString fileSignature;
    };
    using Done = std::function<void(Result)>;

    static constexpr int kThreads = 2;
    static constexpr int kMostWaiting = 4;

    explicit ArtworkWorker(QObject* parent = nullptr);
    // Waits for the jobs that run; those that wait are dropped, their callbacks never called.
    ~ArtworkWorker() override;

    // `read` and the decode run on a worker; `done` runs later on this object's thread. `requester` only
    // tells whose jobs a newer one replaces; it is never dereferenced.
    void start(std::function<Bytes()> read, Done done, const void* requester = nullptr);
    // Jobs that wait or run.
    int pendingCount() const;

private:
    struct Job {
        std::function<Bytes()> read;
        Done done;
        std::shared_ptr<platform::ImageDecoder> decoder;
        const void* requester = nullptr;
    };
    void runOne();
    void deliver(Done done, Result result);

    mutable std::mutex mutex_;
    std::deque<Job> waiting_;
    int running_ = 0;
    QThreadPool pool_;
};

} // namespace platform::mpris
