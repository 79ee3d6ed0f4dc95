// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/ArtworkWorker.h"

#include "platform/Backends.h"

#include <QMetaObject>

#include <vector>

namespace platform::mpris {

ArtworkWorker::ArtworkWorker(QObject* parent)
    : QObject(parent)
{
    pool_.setMaxThreadCount(kThreads);
}

ArtworkWorker::~ArtworkWorker()
{
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    pool_.waitForDone();
}

void ArtworkWorker::start(std::function<Bytes()> read, Done done, const void* requester)
{
    // Taken here, on the thread that installs the backends, and kept by the job.
    Job job {std::move(read), std::move(done), platform::installedBackends().imageDecoder, requester};
    std::vector<Done> skipped;
    {
        std::lock_guard lock(mutex_);
        if (requester) {
            for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
                if (waiting->requester != requester) {
                    ++waiting;
                    continue;
                }
                skipped.push_back(std::move(waiting->done));
                waiting = waiting_.erase(waiting);
            }
        }
        waiting_.push_back(std::move(job));
        if (static_cast<int>(waiting_.size()) > kMostWaiting) {
            skipped.push_back(std::move(waiting_.front().done));
            waiting_.pop_front();
        }
    }
    // One pool task waits for each waiting job: a skipped job's task takes the new one (a spare finds none).
    if (skipped.empty())
        pool_.start([this] { runOne(); });
    for (Done& skippedDone : skipped)
        deliver(std::move(skippedDone), {nullptr, QStringLiteral("skipped: newer covers came before it was read"), {}});
}

int ArtworkWorker::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size()) + running_;
}

void ArtworkWorker::runOne()
{
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            return;
        // The newest first: it is the one most likely still shown once it is done.
        job = std::move(waiting_.back());
        waiting_.pop_back();
        ++running_;
    }
    Result result;
    Bytes read = job.read();
    result.fileSignature = read.fileSignature;
    if (!read.refusal.isEmpty()) {
        result.refusal = read.refusal;
    } else if (!job.decoder) {
        result.refusal = QStringLiteral("no image decoder");
    } else {
        auto artwork = std::make_shared<platform::player::Artwork>();
        artwork->bytes.assign(read.bytes.cbegin(), read.bytes.cend());
        read.bytes.clear();
        try {
            // The decoder holds the allocation limit: a header that claims enormous dimensions is refused there
            // without allocating them; a picture larger than any frame is decoded at a size the scene can show.
            artwork->image = job.decoder->imageWithData(artwork->bytes);
            if (artwork->image)
                result.artwork = std::move(artwork);
            else
                result.refusal
                    = QStringLiteral("%1 bytes that are no image (or too large to decode)").arg(artwork->bytes.size());
        } catch (const std::exception& error) {
            result.refusal = QStringLiteral("decoding failed: %1").arg(QString::fromUtf8(error.what()));
        }
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    deliver(std::move(job.done), std::move(result));
}

void ArtworkWorker::deliver(Done done, Result result)
{
    // Queued even from this thread: a result never comes from inside start().
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
}

} // namespace platform::mpris
