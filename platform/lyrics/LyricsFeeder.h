// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/CompositionView.h"
#include "platform/NowPlaying.h"
#include "platform/lyrics/LocalLyrics.h"
#include "platform/lyrics/LrcParser.h"
#include "platform/lyrics/LyricsCache.h"
#include "platform/lyrics/OnlineLyrics.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::lyrics {

using platform::track::NowPlayingTrack;

struct LyricsOptions {
    // lyrics-server = URL: empty asks no server (the default; sending track names out is the user's choice).
    QUrl server;
    OnlineLimits online;
    QString cacheDirectory = LyricsCache::defaultDirectory();
    LyricsCache::Limits cache;
    LocalLyricsLimits local;
    // The longest the feeder sleeps between two looks at the clock while lyrics run; lines are timed to their
    // start, this only bounds how long a change the player never announced can go unseen.
    int longestWaitMs = 1000;
};

// Sets the lyrics inputs (Lyric, NextLyric, LyricsSynced, Lyrics, LyricSung) on the composition view for the track
// that NowPlaying shows. Sources in order, the first that answers wins: the player's xesam:asText, a .lrc
// beside a local track, the local track's tags, and, when a server is set, the cache and then the server.
// Files and the cache are read on a worker thread; the server is asked asynchronously; a track change drops
// whatever was still on its way for the one before. Lives on the GUI thread.
class LyricsFeeder final : public QObject {
    Q_OBJECT
public:
    LyricsFeeder(NowPlaying& nowPlaying, LyricsOptions options, QObject* parent = nullptr);
    ~LyricsFeeder() override;

    // The view the inputs go to (the feeder does not keep it alive). Sets what is known at once.
    void attachView(std::weak_ptr<platform::CompositionView> view);

    // Told whenever the lyrics shown change: the track they belong to and the lyrics, none while there are
    // none (a display that hands them on to others listens).
    using FoundListener = std::function<void(const NowPlayingTrack& track, const Lyrics* lyrics)>;
    void setFoundListener(FoundListener listener) { foundListener_ = std::move(listener); }

    // Looks at the track and the clock again (NowPlaying's change listener calls it).
    void refresh();

    // Test and benchmark aids: nothing is being looked up, read or written; which source answered last.
    bool settled() const;
    const QString& lastSource() const { return lastSource_; }
    const OnlineLyrics* online() const { return online_; }

private:
    // In the order of platform::kLyricsInputs.
    enum Input { lyric, nextLyric, lyricsSynced, lyricsText, lyricSung, inputCount };

    void startLookUp(const std::optional<NowPlayingTrack>& track);
    void localAnswered(std::uint64_t generation, std::optional<FoundLyrics> found, std::optional<CachedAnswer> cached);
    void askServer(std::uint64_t generation);
    void accept(Lyrics lyrics, const QString& source);
    void publish();
    // What an input holds as far as the feeder set it: absent, a text or a true/false.
    using Shown = std::variant<std::monostate, std::string, bool>;
    void set(Input input, Shown value);
    void runInPool(std::function<void()> job);

    NowPlaying& nowPlaying_;
    const LyricsOptions options_;
    std::shared_ptr<LyricsCache> cache_;
    OnlineLyrics* online_ = nullptr;
    QThreadPool pool_;
    int poolJobs_ = 0; // started and not yet answered on this thread

    std::weak_ptr<platform::CompositionView> view_;
    std::array<std::optional<Shown>, inputCount> shown_; // nullopt: never set on this view

    std::string trackKey_;
    std::optional<NowPlayingTrack> track_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const Lyrics> lyrics_;
    QString lastSource_;
    QTimer lineTimer_;
    FoundListener foundListener_;
};

} // namespace platform::lyrics
