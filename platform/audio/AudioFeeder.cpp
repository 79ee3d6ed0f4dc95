/*
 * Carries analysed frames from the audio thread to the composition views on the GUI thread.
 * receive() leaves the newest frame in a one-slot mailbox and queues show(), which takes it out
 * and sets the changed inputs on the views still alive. mailboxMutex_ guards the mailbox, its
 * posted_ flag and the count of analysed frames; the views and the last shown frame belong to the
 * GUI thread. Views register through feed(), either directly or from the maker that
 * feedEveryView() wraps.
 */
#include "platform/audio/AudioFeeder.h"

#include "platform/audio/AudioCaptureThread.h"

#include <QMetaObject>

namespace platform::audio {

AudioFeeder::AudioFeeder() = default;

AudioFeeder::~AudioFeeder()
{
    // The thread first: after it is joined nothing posts to this object any more.
    thread_.reset();
}

std::unique_ptr<AudioFeeder> AudioFeeder::start(bool enabled)
{
    std::unique_ptr<AudioFeeder> feeder(new AudioFeeder);
    if (enabled)
        feeder->thread_ = AudioCaptureThread::listenToSystemOutput(
            [f = feeder.get()](const AudioFrame& frame) { f->receive(frame); });
    return feeder;
}

std::unique_ptr<AudioFeeder> AudioFeeder::startFromFile(const std::string& path)
{
    std::unique_ptr<AudioFeeder> feeder(new AudioFeeder);
    feeder->thread_
        = AudioCaptureThread::playFile(path, [f = feeder.get()](const AudioFrame& frame) { f->receive(frame); });
    if (!feeder->thread_)
        return nullptr;
    return feeder;
}

std::uint64_t AudioFeeder::framesAnalysed() const
{
    std::lock_guard lock(mailboxMutex_);
    return framesAnalysed_;
}

// If frames A, B and C arrive before show() runs, A queues the call, B and C only replace the
// mailbox, and C is shown. beat is a running count, so a beat in a skipped frame still shows as a
// change.
void AudioFeeder::receive(const AudioFrame& frame)
{
    {
        std::lock_guard lock(mailboxMutex_);
        ++framesAnalysed_;
        mailbox_ = frame; // replaces a frame the GUI thread has not taken yet
        if (posted_)
            return;
        posted_ = true;
    }
    QMetaObject::invokeMethod(this, &AudioFeeder::show, Qt::QueuedConnection);
}

void AudioFeeder::show()
{
    AudioFrame frame;
    {
        std::lock_guard lock(mailboxMutex_);
        // Cleared under the same lock that empties the mailbox: a frame arriving later then queues
        // a new call instead of being left there.
        posted_ = false;
        if (!mailbox_)
            return;
        frame = *mailbox_;
        mailbox_.reset();
    }
    const std::optional<AudioFrame> previous = shown_;
    shown_ = frame;
    ++framesShown_;
    std::erase_if(views_, [](const auto& view) { return view.expired(); });
    for (const auto& weak : views_)
        if (const auto view = weak.lock())
            apply(*view, frame, previous ? &*previous : nullptr);
    emit frameShown();
}

void AudioFeeder::feed(const std::shared_ptr<platform::CompositionView>& view)
{
    if (!view)
        return;
    views_.push_back(view);
    // Brings a new view level with the others, since show() sends only differences from the last
    // frame.
    if (shown_)
        apply(*view, *shown_, nullptr);
}

void AudioFeeder::apply(platform::CompositionView& view, const AudioFrame& frame, const AudioFrame* previous)
{
    // Only what changed is set, so a binding on Tempo does not run sixty times a second.
    if (!previous || previous->level != frame.level)
        view.setValueForInputKey(double(frame.level), "Level");
    if (!previous || previous->spectrum != frame.spectrum) {
        view.setValueForInputKey(std::vector<double>(frame.spectrum.begin(), frame.spectrum.end()), "Spectrum");
    }
    if (!previous || previous->beat != frame.beat)
        view.setValueForInputKey(std::int64_t(frame.beat), "Beat");
    if (!previous || previous->tempo != frame.tempo)
        view.setValueForInputKey(double(frame.tempo), "Tempo");
}

platform::CompositionViewMaker feedEveryView(std::weak_ptr<AudioFeeder> feeder, platform::CompositionViewMaker makeView)
{
    // Holds the feeder weakly: once it is gone, views are still made, just not fed.
    return [feeder = std::move(feeder), makeView = std::move(makeView)](
               platform::Rect frame) -> std::shared_ptr<platform::CompositionView> {
        auto view = makeView(frame);
        if (const auto running = feeder.lock(); running && view)
            running->feed(view);
        return view;
    };
}

} // namespace platform::audio
