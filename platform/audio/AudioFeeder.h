#pragma once

#include "platform/audio/AudioFrame.h"

#include "platform/CompositionView.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

class AudioCaptureThread;

// Sets the audio inputs (Level, Spectrum, Beat, Tempo) on composition views, from frames the audio thread
// analyses. Lives on the GUI thread. The audio thread never waits for it: it keeps only the newest frame
// and posts one queued call at a time, so a slow GUI thread sees fewer frames, never a growing queue.
class AudioFeeder final : public QObject {
    Q_OBJECT
public:
    // Listens to the default output when `enabled`; otherwise runs nothing and the inputs stay absent.
    static std::unique_ptr<AudioFeeder> start(bool enabled);
    // Feeds the inputs from a sound file played in real time; null when the file cannot be read.
    static std::unique_ptr<AudioFeeder> startFromFile(const std::string& path);

    ~AudioFeeder() override;

    // The view gets every frame from now on (and the last one at once); the feeder does not keep it alive.
    void feed(const std::shared_ptr<platform::CompositionView>& view);

    // Frames handed over by the audio thread and frames that reached the views (the rest were replaced by a
    // newer one before the GUI thread took them).
    std::uint64_t framesAnalysed() const;
    std::uint64_t framesShown() const { return framesShown_; }

signals:
    void frameShown();

private:
    AudioFeeder();
    void receive(const AudioFrame& frame); // audio thread
    void show(); // GUI thread
    void apply(platform::CompositionView& view, const AudioFrame& frame, const AudioFrame* previous);

    mutable std::mutex mailboxMutex_;
    std::optional<AudioFrame> mailbox_;
    bool posted_ = false;
    std::uint64_t framesAnalysed_ = 0;

    std::uint64_t framesShown_ = 0;
    std::optional<AudioFrame> shown_;
    std::vector<std::weak_ptr<platform::CompositionView>> views_;
    std::unique_ptr<AudioCaptureThread> thread_; // last: stopped first
};

// The view maker wrapped so that every view it makes is fed by `feeder` for as long as the feeder runs.
platform::CompositionViewMaker feedEveryView(
    std::weak_ptr<AudioFeeder> feeder, platform::CompositionViewMaker makeView);

} // namespace platform::audio
