// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Capture of what the default output plays where only PulseAudio runs: a record stream on the default
// sink's monitor source, moved to the new default's monitor when the default sink changes. The stream is
// marked so that it never keeps the sink from suspending (the PulseAudio form of a passive stream).

#include "platform/audio/AudioCapture.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

namespace {

// The stream is asked for in this rate, channel count and sample format whatever the sink itself
// uses, and the server converts. That is why onRead can count frames from the constants and
// onStreamState can report the rate without asking the stream.
constexpr unsigned kRequestedRate = 48000;
constexpr unsigned kRequestedChannels = 2;
// 256 frames at 48000 per second are about 5.3 ms of sound, or 256 * 4 * 2 = 2048 bytes for two
// float channels.
constexpr uint32_t kFragmentFrames = 256;

// The state that the callbacks share; each gets a pointer to it as its user data. The callbacks
// run on the thread that drives the main loop in capturePulse, so the fields need no lock.
struct PulseSession {
    CaptureClient& client;
    pa_mainloop* mainLoop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // The name of the sink whose monitor is recorded. onServerInfo compares against it to leave a
    // running stream alone, so it must be emptied when the same sink has to be attached again.
    std::string monitoredSink;
    // Stays true once the context has been ready, even after the connection goes: it tells a lost
    // server from one that was never reached.
    bool wasReady = false;
    bool streamFailed = false;
    bool ended = false;
    std::string endDetail;

    explicit PulseSession(CaptureClient& c)
        : client(c)
    {
    }

    // Cleans up after every return of capturePulse, early ones included. The stream goes before
    // its context and the context before the loop whose API it uses. The callbacks are taken off
    // first, as disconnecting is itself a state change and would call onContextState on a session
    // being destroyed.
    ~PulseSession()
    {
        dropStream();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (mainLoop)
            pa_mainloop_free(mainLoop);
    }

    // Does nothing without a stream, so it can be called at any time. The callbacks are removed
    // before the disconnect, which would otherwise report a state change for a stream that is on
    // its way out.
    void dropStream()
    {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Only the first reason is kept: a "cannot record" is not overwritten when the context fails
    // later.
    void end(std::string detail)
    {
        if (ended)
            return;
        ended = true;
        endDetail = std::move(detail);
    }
};

void onRead(pa_stream* stream, size_t /*bytes*/, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    const void* samples = nullptr;
    size_t bytes = 0;
    // One call may find several fragments waiting, so it reads until nothing is left.
    while (pa_stream_readable_size(stream) > 0) {
        // Zero bytes mean an empty buffer, with nothing to drop. A hole has a null pointer but a
        // size, and must be dropped like data or the loop would meet it again.
        if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0)
            return;
        // A hole in the stream comes without data; it is skipped.
        const std::size_t frames = bytes / (sizeof(float) * kRequestedChannels);
        // 2048 bytes give 2048 / (4 * 2) = 256 frames. The memory belongs to the stream and is
        // valid only until the drop below, so the client is called first.
        if (samples && frames > 0)
            session.client.samples(static_cast<const float*>(samples), frames, kRequestedChannels);
        pa_stream_drop(stream);
    }
}

void onStreamState(pa_stream* stream, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Comes once for each stream that gets ready, so again after a change of sink.
        session.client.started("PulseAudio", kRequestedRate);
        break;
    case PA_STREAM_FAILED:
        // The monitor went away under it (its sink was removed); the loop replaces it once this call is over.
        session.streamFailed = true;
        break;
    default:
        break;
    }
}

// Replaces the current stream, if there is one. A failure to make or connect the new one ends the
// whole session, unlike a stream that fails later.
void monitor(PulseSession& session, const std::string& sink, const std::string& monitorSource)
{
    session.dropStream();
    session.monitoredSink = sink;
    pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, kRequestedRate, kRequestedChannels};
    session.stream = pa_stream_new(session.context, "ravezavo audio analysis", &spec, nullptr);
    if (!session.stream) {
        session.end(std::string("cannot make a stream: ") + pa_strerror(pa_context_errno(session.context)));
        return;
    }
    pa_stream_set_state_callback(session.stream, onStreamState, &session);
    pa_stream_set_read_callback(session.stream, onRead, &session);
    // For a record stream only maxlength and fragsize count; -1 leaves the first to the server.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(kFragmentFrames * sizeof(float) * kRequestedChannels);
    // ADJUST_LATENCY lets the server tune the source's latency to the fragment size. With
    // DONT_MOVE the stream fails when its source goes instead of being moved elsewhere, so that
    // following the default sink stays with this code.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(session.stream, monitorSource.c_str(), &attributes, flags) < 0)
        session.end(std::string("cannot record: ") + pa_strerror(pa_context_errno(session.context)));
}

// Called once with the sink and once more with eol set and no info; an unknown sink brings only an
// error call, and the current stream then stays.
void onSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int eol, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    if (eol || !info || !info->name || !info->monitor_source_name)
        return;
    monitor(session, info->name, info->monitor_source_name);
}

// The server's record also changes for other reasons, such as a new default source. The comparison
// of names keeps those from restarting the stream.
void onServerInfo(pa_context* context, const pa_server_info* info, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    if (!info || !info->default_sink_name || session.monitoredSink == info->default_sink_name)
        return;
    pa_operation* operation = pa_context_get_sink_info_by_name(context, info->default_sink_name, onSinkInfo, data);
    if (operation)
        pa_operation_unref(operation);
}

// Starts a chain of asynchronous replies: onServerInfo, then onSinkInfo, then monitor. Dropping
// the reference to the operation does not cancel it.
void askForDefaultSink(PulseSession& session)
{
    pa_operation* operation = pa_context_get_server_info(session.context, onServerInfo, &session);
    if (operation)
        pa_operation_unref(operation);
}

void onSubscription(pa_context* /*context*/, pa_subscription_event_type_t type, uint32_t /*index*/, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    // The mask takes off the kind of event, so new, changed and removed sinks are treated alike.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // The server's record changes when the default sink does; a new sink may be the one a failed stream
    // waited for.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || (facility == PA_SUBSCRIPTION_EVENT_SINK && !session.stream))
        askForDefaultSink(session);
}

void onContextState(pa_context* context, void* data)
{
    auto& session = *static_cast<PulseSession*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        session.wasReady = true;
        pa_context_set_subscribe_callback(context, onSubscription, &session);
        pa_operation* operation = pa_context_subscribe(context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK), nullptr,
            nullptr);
        if (operation)
            pa_operation_unref(operation);
        // Asked after the subscription is sent, so that a change of default sink around this
        // moment is not missed.
        askForDefaultSink(session);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        session.end(pa_strerror(pa_context_errno(context)));
        break;
    default:
        break;
    }
}

} // namespace

// Blocks until stopped, until the server is lost or until the session ends itself. The result
// tells these apart: a stop wins over any error, and without a context that was ever ready it is
// noServer.
CaptureResult capturePulse(CaptureClient& client, StopSignal& stop)
{
    PulseSession session(client);
    session.mainLoop = pa_mainloop_new();
    if (!session.mainLoop)
        return {CaptureEnd::noServer, "cannot make a loop"};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "ravezavo");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    session.context = pa_context_new_with_proplist(pa_mainloop_get_api(session.mainLoop), "ravezavo", properties);
    pa_proplist_free(properties);
    if (!session.context)
        return {CaptureEnd::noServer, "cannot make a context"};
    pa_context_set_state_callback(session.context, onContextState, &session);
    // Never start a sound server of our own: the display only listens to one that is there.
    if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return {CaptureEnd::noServer, pa_strerror(pa_context_errno(session.context))};

    pa_mainloop* mainLoop = session.mainLoop;
    // stop() may come from another thread while the loop sleeps in poll, and pa_mainloop_wakeup
    // may be called from there. The wake is taken back after the loop, before the session frees
    // mainLoop.
    stop.setWake([mainLoop] { pa_mainloop_wakeup(mainLoop); });
    while (!stop.stopped() && !session.ended) {
        const int timeoutMs = client.idleTimeoutMs();
        // The client counts in milliseconds and PulseAudio in microseconds: 50 becomes 50000. A
        // negative value waits without limit.
        if (pa_mainloop_prepare(mainLoop, timeoutMs < 0 ? -1 : timeoutMs * 1000) < 0)
            break;
        const int polled = pa_mainloop_poll(mainLoop);
        if (polled < 0)
            break;
        if (pa_mainloop_dispatch(mainLoop) < 0)
            break;
        // Zero means that no descriptor was ready in this pass. Nothing is reported as idle while
        // the first connection is still being made.
        if (polled == 0 && session.wasReady)
            client.idle();
        if (session.streamFailed) {
            session.streamFailed = false;
            session.dropStream();
            // With the name left in place, onServerInfo would take the same default sink for one
            // already recorded and do nothing. If no sink is found now, onSubscription asks again
            // when one appears.
            session.monitoredSink.clear();
            askForDefaultSink(session);
        }
    }
    stop.setWake({});
    if (stop.stopped())
        return {CaptureEnd::stopped, {}};
    if (!session.wasReady)
        return {CaptureEnd::noServer, session.endDetail.empty() ? "connection failed" : session.endDetail};
    return {CaptureEnd::lost, session.endDetail.empty() ? "connection ended" : session.endDetail};
}

} // namespace platform::audio
