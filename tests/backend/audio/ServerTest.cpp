// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The audio inputs from real sound servers, started by each test: sound played into a null sink reaches
// the composition's inputs through the capture, the analysis and the feeder.

#include "RecordingLog.h"
#include "SoundServers.h"
#include "TestSignals.h"
#include "WaitUntil.h"

#include "platform/Backends.h"
#include "platform/Log.h"
#include "platform/audio/AudioFeeder.h"
#include "platform/qt/QuickCompositionView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace testsupport;
using platform::audio::AudioFeeder;
using platform::qt::QuickCompositionView;

namespace {

// Lets the loop run for `ms`: only where a test checks that nothing happens in that time.
void runFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Backends backends;
        backends.log = log;
        platform::installBackends(backends);
        ASSERT_TRUE(servers.error().isEmpty()) << servers.error().toStdString();
        view = QuickCompositionView::create({0, 0, 320, 200});
        ASSERT_TRUE(view->loadCompositionFromFile(std::string(RAVEZAVO_AUDIO_TEST_DATA) + "/probe.qtz"));
    }
    void TearDown() override
    {
        feeder.reset();
        view.reset();
        servers.stopAll();
        platform::installBackends({});
    }

    void startFeeder()
    {
        feeder = AudioFeeder::start(true);
        feeder->feed(view);
    }
    QVariant input(const char* name) const { return view->compositionItem()->property(name); }
    int loudestBand() const
    {
        const QVariantList bands = input("spectrum").toList();
        if (bands.size() != 32)
            return -1;
        return int(std::max_element(bands.begin(), bands.end(), [](const QVariant& a, const QVariant& b) {
            return a.toDouble() < b.toDouble();
        }) - bands.begin());
    }
    QString writeSound(const QString& name, const std::vector<float>& samples)
    {
        const QString file = servers.path(name);
        writeWav(file.toStdString(), samples);
        return file;
    }
    // Plays a tone and waits (within a bound) until the spectrum's loudest band is the tone's, then stops it.
    // The tone outlasts the bound: a capture that is still looking for a server that has just come back
    // (its retries wait up to seconds on a loaded machine) still finds sound when it connects.
    bool toneShows(double hz, const QString& sink = {})
    {
        auto player = servers.startPlaying(writeSound(QStringLiteral("tone.wav"), tone(hz, 25)), sink);
        const bool shown
            = waitUntil([&] { return loudestBand() == bandOf(hz) && input("level").toDouble() > 0.3; }, 20000);
        player->kill();
        player->waitForFinished(10000);
        return shown;
    }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    SoundServers servers;
    std::shared_ptr<QuickCompositionView> view;
    std::unique_ptr<AudioFeeder> feeder;
};

enum class Server { pipeWire, pulseAudio };

class EachServer : public AudioServerTest, public ::testing::WithParamInterface<Server> {
protected:
    void SetUp() override
    {
        AudioServerTest::SetUp();
        if (GetParam() == Server::pipeWire) {
            ASSERT_TRUE(servers.startPipeWire()) << servers.error().toStdString();
            ASSERT_TRUE(servers.addNullSink(QStringLiteral("speakers"))) << servers.error().toStdString();
            ASSERT_TRUE(servers.setDefaultSink(QStringLiteral("speakers"))) << servers.error().toStdString();
        } else {
            ASSERT_TRUE(servers.startPulseAudio()) << servers.error().toStdString();
        }
    }
    std::string serverName() const { return GetParam() == Server::pipeWire ? "PipeWire" : "PulseAudio"; }
};

// A 1 kHz tone lights its own band on either server (PulseAudio only where PipeWire is absent); then
// silence brings Level to 0 and the updates stop.
TEST_P(EachServer, ToneShowsInItsBandThenSilenceRests)
{
    startFeeder();
    EXPECT_FALSE(input("level").isValid()) << "an input is set before any sound";
    EXPECT_TRUE(toneShows(1000)) << "loudest band " << loudestBand() << ", expected " << bandOf(1000) << ", level "
                                 << input("level").toDouble();
    EXPECT_TRUE(log->contains("through " + serverName()));

    const auto atRest = [&] {
        const QVariantList bands = input("spectrum").toList();
        return input("level").isValid() && input("level").toDouble() == 0 && input("tempo").toDouble() == 0
            && std::all_of(bands.begin(), bands.end(), [](const QVariant& v) { return v.toDouble() == 0; });
    };
    ASSERT_TRUE(waitUntil(atRest, 5000)) << "the inputs did not fall to 0 after the sound ended";
    const auto shown = feeder->framesShown();
    const int changes = view->compositionItem()->property("levelChanges").toInt();
    runFor(1500);
    EXPECT_EQ(feeder->framesShown(), shown) << "frames kept coming in silence";
    EXPECT_EQ(view->compositionItem()->property("levelChanges").toInt(), changes);
}

INSTANTIATE_TEST_SUITE_P(Servers, EachServer, ::testing::Values(Server::pipeWire, Server::pulseAudio),
    [](const auto& row) { return std::string(row.param == Server::pipeWire ? "PipeWire" : "PulseAudio"); });

class PipeWireTest : public AudioServerTest {
protected:
    void SetUp() override
    {
        AudioServerTest::SetUp();
        ASSERT_TRUE(servers.startPipeWire()) << servers.error().toStdString();
        ASSERT_TRUE(servers.addNullSink(QStringLiteral("speakers"))) << servers.error().toStdString();
        ASSERT_TRUE(servers.setDefaultSink(QStringLiteral("speakers"))) << servers.error().toStdString();
    }
};

// A 120 BPM click train of 16 s: a beat for every click, and Tempo about 120 once the tracker has locked on.
// Counted over the whole train and in the sound's own time, not per second of the wall clock: on a loaded
// machine the server may play the train late or in pieces, which changes when beats come, not how many.
TEST_F(PipeWireTest, ClickTrainGivesABeatForEveryClickAndTempo120)
{
    startFeeder();
    auto player = servers.startPlaying(writeSound(QStringLiteral("clicks.wav"), clicks(120, 16)));
    ASSERT_TRUE(waitUntil([&] { return input("beat").isValid(); }, 5000)) << "no beat";
    const qint64 firstBeat = input("beat").toLongLong();
    std::vector<double> tempos;
    QObject::connect(feeder.get(), &AudioFeeder::frameShown, view->quickItem(), [&] {
        if (const double tempo = input("tempo").toDouble(); tempo > 0)
            tempos.push_back(tempo);
    });
    waitUntil([&] { return player->state() == QProcess::NotRunning; }, 30000);
    ASSERT_EQ(player->state(), QProcess::NotRunning) << "the train did not end";
    // The last click's beat is in once the inputs have had a moment after the sound.
    runFor(300);
    const qint64 beats = input("beat").toLongLong() - firstBeat;
    EXPECT_GE(beats, 28) << "clicks were missed";
    EXPECT_LE(beats, 32) << "more beats than clicks";
    // The tracker's tempo over the second half of the train, where it has locked on. Within 5 %: a capture
    // starved on a loaded machine (sanitizers, parallel tests) loses pieces of the sound, which shortens the
    // gaps the tracker sees by a few percent; the analyser's own test holds the figure to ±3 on exact samples.
    // A tracker locked on half or double the tempo is far outside either.
    ASSERT_GT(tempos.size(), 100u);
    std::vector<double> locked(tempos.begin() + static_cast<std::ptrdiff_t>(tempos.size() / 2), tempos.end());
    std::nth_element(locked.begin(), locked.begin() + static_cast<std::ptrdiff_t>(locked.size() / 2), locked.end());
    EXPECT_NEAR(locked[locked.size() / 2], 120, 6);
}

// Switching the default sink moves the capture to the new one: a tone played only there shows.
TEST_F(PipeWireTest, FollowsTheDefaultSink)
{
    ASSERT_TRUE(servers.addNullSink(QStringLiteral("headphones"))) << servers.error().toStdString();
    startFeeder();
    ASSERT_TRUE(toneShows(1000, QStringLiteral("speakers")));
    ASSERT_TRUE(servers.setDefaultSink(QStringLiteral("headphones"))) << servers.error().toStdString();
    EXPECT_TRUE(toneShows(4000, QStringLiteral("headphones"))) << "loudest band " << loudestBand();
}

// The capture never keeps the sink awake: once the sound has ended the session manager suspends the sink
// while the capture stays connected (an ordinary capture of the monitor would hold it open).
TEST_F(PipeWireTest, NeverKeepsTheSinkAwake)
{
    startFeeder();
    ASSERT_TRUE(toneShows(1000));
    // Asked twice a second: each question is a pactl run.
    QElapsedTimer asked;
    QString state;
    const auto suspended = [&] {
        if (asked.isValid() && asked.elapsed() < 500)
            return false;
        asked.start();
        state = servers.sinkState(QStringLiteral("speakers"));
        return state == "SUSPENDED";
    };
    EXPECT_TRUE(waitUntil(suspended, 30000)) << "the sink stayed " << state.toStdString();
    EXPECT_FALSE(log->contains("audio: lost"));
}

// The server goes away (the inputs fall to 0, one line says so) and comes back (the capture resumes).
TEST_F(PipeWireTest, ServerGoneAndBack)
{
    startFeeder();
    ASSERT_TRUE(toneShows(1000));
    servers.stopAll();
    ASSERT_TRUE(waitUntil([&] { return log->contains("audio: lost PipeWire"); }, 10000));
    // The resting frame reaches the GUI thread by a queued call, which may come just after the line.
    EXPECT_TRUE(waitUntil([&] { return input("level").toDouble() == 0.0; }, 5000));

    ASSERT_TRUE(servers.startPipeWire()) << servers.error().toStdString();
    ASSERT_TRUE(servers.addNullSink(QStringLiteral("speakers"))) << servers.error().toStdString();
    ASSERT_TRUE(servers.setDefaultSink(QStringLiteral("speakers"))) << servers.error().toStdString();
    EXPECT_TRUE(toneShows(2500)) << "loudest band " << loudestBand();
    EXPECT_EQ(log->count("through PipeWire"), 2);
}

// No server at all: one line, the inputs stay absent, the composition goes on.
TEST_F(AudioServerTest, NoServerLeavesTheInputsAbsent)
{
    startFeeder();
    ASSERT_TRUE(waitUntil([&] { return log->contains("audio: no sound server"); }, 10000));
    runFor(2500);
    EXPECT_EQ(log->count("audio: no sound server"), 1) << "the search for a server is logged again and again";
    for (const char* name : {"level", "spectrum", "beat", "tempo"})
        EXPECT_FALSE(input(name).isValid()) << name << " is set without a server";
    EXPECT_TRUE(view->setValueForInputKey(std::string("Still here"), "Song"));
}

// Switched off: nothing runs, nothing is logged about it, the inputs stay absent.
TEST_F(AudioServerTest, SwitchedOffCapturesNothing)
{
    ASSERT_TRUE(servers.startPipeWire()) << servers.error().toStdString();
    ASSERT_TRUE(servers.addNullSink(QStringLiteral("speakers"))) << servers.error().toStdString();
    ASSERT_TRUE(servers.setDefaultSink(QStringLiteral("speakers"))) << servers.error().toStdString();
    feeder = AudioFeeder::start(false);
    feeder->feed(view);
    ASSERT_TRUE(servers.play(writeSound(QStringLiteral("tone.wav"), tone(1000, 1))));
    EXPECT_FALSE(input("level").isValid());
    EXPECT_FALSE(log->contains("audio:"));
}

} // namespace
