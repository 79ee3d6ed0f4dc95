// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Capture of what the default output plays, through PipeWire: a passive stream on the default sink's
// monitor. Buffers are analysed on PipeWire's data thread as they arrive (one wake-up per buffer instead
// of two); the client guards what that thread shares with the loop's. "stream.capture.sink" asks the
// session manager to link it to the default sink (and to move it when the default changes); "node.passive"
// keeps it from holding the sink or the graph awake, so when nothing plays the stream gets no buffers.

#include "platform/audio/AudioCapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace platform::audio {

namespace {

constexpr unsigned kRequestedRate = 48000;
constexpr unsigned kRequestedChannels = 2;
// 1024 frames at 48 kHz (21 ms) keep a click's way to the screen within a frame or two while waking the
// data thread less than 50 times a second; the graph may still run smaller quanta for other streams.
constexpr const char* kRequestedLatency = "1024/48000";

struct PipeWireSession {
    CaptureClient& client;
    pw_main_loop* mainLoop = nullptr;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_source* wake = nullptr;
    spa_hook coreListener {};
    spa_hook streamListener {};
    unsigned channels = kRequestedChannels;
    bool formatKnown = false;
    bool lost = false;
    std::string lostDetail;

    explicit PipeWireSession(CaptureClient& c)
        : client(c)
    {
    }

    ~PipeWireSession()
    {
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (context)
            pw_context_destroy(context);
        if (wake)
            pw_loop_destroy_source(loop, wake);
        if (mainLoop)
            pw_main_loop_destroy(mainLoop);
    }
};

void onCoreError(void* data, uint32_t id, int /*seq*/, int res, const char* message)
{
    auto& session = *static_cast<PipeWireSession*>(data);
    // Only an error of the connection itself ends the session; others concern one object.
    if (id == PW_ID_CORE) {
        session.lost = true;
        session.lostDetail = std::string(message ? message : "") + " (" + spa_strerror(res) + ")";
    }
}

void onStreamStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error)
{
    auto& session = *static_cast<PipeWireSession*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        session.lost = true;
        session.lostDetail = std::string("stream failed: ") + (error ? error : "unknown error");
    }
}

void onStreamParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto& session = *static_cast<PipeWireSession*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_audio_info_raw info {};
    if (spa_format_audio_raw_parse(param, &info) < 0 || info.channels == 0 || info.rate == 0)
        return;
    session.channels = info.channels;
    session.formatKnown = true;
    session.client.started("PipeWire", info.rate);
}

void onStreamProcess(void* data)
{
    auto& session = *static_cast<PipeWireSession*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(session.stream);
    if (!buffer)
        return;
    spa_buffer* spa = buffer->buffer;
    if (session.formatKnown && spa->n_datas > 0 && spa->datas[0].data && spa->datas[0].chunk) {
        const spa_data& d = spa->datas[0];
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const std::size_t frames = size / (sizeof(float) * session.channels);
        if (frames > 0)
            session.client.samples(
                reinterpret_cast<const float*>(static_cast<const char*>(d.data) + offset), frames, session.channels);
    }
    pw_stream_queue_buffer(session.stream, buffer);
}

const pw_core_events coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_stream_events streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamStateChanged;
    events.param_changed = onStreamParamChanged;
    events.process = onStreamProcess;
    return events;
}();

void onWake(void* /*data*/, uint64_t /*count*/)
{
}

} // namespace

CaptureResult capturePipeWire(CaptureClient& client, StopSignal& stop)
{
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;

    PipeWireSession session(client);
    session.mainLoop = pw_main_loop_new(nullptr);
    if (!session.mainLoop)
        return {CaptureEnd::noServer, std::string("cannot make a loop: ") + std::strerror(errno)};
    session.loop = pw_main_loop_get_loop(session.mainLoop);
    session.wake = pw_loop_add_event(session.loop, onWake, nullptr);
    session.context = pw_context_new(session.loop, nullptr, 0);
    if (!session.context)
        return {CaptureEnd::noServer, std::string("cannot make a context: ") + std::strerror(errno)};
    session.core = pw_context_connect(session.context, nullptr, 0);
    if (!session.core)
        return {CaptureEnd::noServer, std::strerror(errno)};
        // PipeWire's listener macro casts in C style.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    pw_core_add_listener(session.core, &session.coreListener, &coreEvents, &session);
#pragma GCC diagnostic pop

    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
        PW_KEY_MEDIA_ROLE, "Music", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_PASSIVE, "true",
        PW_KEY_NODE_LATENCY, kRequestedLatency, PW_KEY_NODE_NAME, "ravezavo", PW_KEY_NODE_DESCRIPTION,
        "ravezavo (reacts to what plays)", PW_KEY_APP_NAME, "ravezavo", nullptr);
    session.stream = pw_stream_new(session.core, "ravezavo audio analysis", properties);
    if (!session.stream)
        return {CaptureEnd::lost, std::string("cannot make a stream: ") + std::strerror(errno)};
    pw_stream_add_listener(session.stream, &session.streamListener, &streamEvents, &session);

    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    spa_audio_info_raw wanted {};
    wanted.format = SPA_AUDIO_FORMAT_F32;
    wanted.rate = kRequestedRate;
    wanted.channels = kRequestedChannels;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &wanted)};
    const int connected = pw_stream_connect(session.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    if (connected < 0)
        return {CaptureEnd::lost, std::string("cannot connect the stream: ") + spa_strerror(connected)};

    pw_loop* loop = session.loop;
    spa_source* wake = session.wake;
    stop.setWake([loop, wake] { pw_loop_signal_event(loop, wake); });
    pw_loop_enter(loop);
    while (!stop.stopped() && !session.lost) {
        const int result = pw_loop_iterate(loop, client.idleTimeoutMs());
        if (result == 0)
            client.idle();
        else if (result < 0 && result != -EINTR) {
            session.lost = true;
            session.lostDetail = std::string("loop failed: ") + spa_strerror(result);
        }
    }
    pw_loop_leave(loop);
    stop.setWake({});
    if (stop.stopped())
        return {CaptureEnd::stopped, {}};
    return {CaptureEnd::lost, session.lostDetail};
}

} // namespace platform::audio
