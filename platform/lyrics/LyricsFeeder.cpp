// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LyricsFeeder.h"
#include "platform/lyrics/LyricsLogging.h"

#include "platform/CompositionInputs.h"
#include "platform/track/ShapingCap.h"
#include "platform/track/TrackText.h"

#include <cmath>

namespace platform::lyrics {

namespace {

QString fromText(const Text& text)
{
    return text ? QString::fromStdString(*text) : QString();
}

// The text without floods of combining marks and within what shaping may cost, as a player's other texts
// arrive; counts what went.
void dropMarkFloods(std::string& text, qsizetype& dropped, qsizetype& unshaped)
{
    qsizetype marks = 0;
    qsizetype shaping = 0;
    const QString kept = platform::track::withBoundedShaping(
        platform::track::withoutMarkFloods(QString::fromStdString(text), &marks), &shaping);
    if (marks > 0 || shaping > 0)
        text = kept.toStdString();
    dropped += marks;
    unshaped += shaping;
}

// Lyrics from any source are shown like the player's texts: every line, word and the whole text cleaned.
void dropMarkFloods(Lyrics& lyrics, const QString& source)
{
    qsizetype dropped = 0;
    qsizetype unshaped = 0;
    dropMarkFloods(lyrics.text, dropped, unshaped);
    for (LyricLine& line : lyrics.lines) {
        dropMarkFloods(line.text, dropped, unshaped);
        for (TimedWord& word : line.words)
            dropMarkFloods(word.text, dropped, unshaped);
    }
    if (dropped > 0)
        lyricsLog(
            QStringLiteral("the lyrics from the %1 had %2 combining marks beyond the few a letter takes - dropped")
                .arg(source)
                .arg(dropped));
    if (unshaped > 0)
        lyricsLog(QStringLiteral("the lyrics from the %1 had %2 characters of emoji beyond what a text may shape - "
                                 "dropped")
                      .arg(source)
                      .arg(unshaped));
}

} // namespace

LyricsFeeder::LyricsFeeder(NowPlaying& nowPlaying, LyricsOptions options, QObject* parent)
    : QObject(parent)
    , nowPlaying_(nowPlaying)
    , options_(std::move(options))
{
    // Two at most: one track's files and the cache entry written for the track before.
    pool_.setMaxThreadCount(2);
    lineTimer_.setSingleShot(true);
    lineTimer_.setTimerType(Qt::PreciseTimer);
    connect(&lineTimer_, &QTimer::timeout, this, &LyricsFeeder::publish);
    if (!options_.server.isEmpty()) {
        if (const QString why = OnlineLyrics::refusal(options_.server); !why.isEmpty()) {
            lyricsLog(QStringLiteral("lyrics-server %1 is not used: %2")
                          .arg(options_.server.toString(QUrl::RemoveUserInfo), why));
        } else {
            online_ = new OnlineLyrics(options_.server, options_.online, this);
            cache_ = std::make_shared<LyricsCache>(options_.cacheDirectory, options_.cache);
        }
    }
    nowPlaying_.setChangeListener([this] { refresh(); });
    refresh();
}

LyricsFeeder::~LyricsFeeder()
{
    nowPlaying_.setChangeListener(nullptr);
    // The jobs call back into this object: none may still run once it is gone.
    pool_.clear();
    pool_.waitForDone();
}

void LyricsFeeder::attachView(std::weak_ptr<platform::CompositionView> view)
{
    view_ = std::move(view);
    shown_ = {};
    publish();
}

bool LyricsFeeder::settled() const
{
    return poolJobs_ == 0 && !(online_ && online_->busy());
}

void LyricsFeeder::refresh()
{
    std::optional<NowPlayingTrack> track = nowPlaying_.track();
    // What the look-up goes by: the track, the player's own text, and what identifies it for the server and
    // the cache. mpv's first metadata of a file holds only its address, the tags and the length follow under
    // the same track id: a look-up keyed on the id alone would never ask with them. Of the length only
    // whether there is one: Chromium sends a new one with every position while a page's audio loads, and
    // each would be another question to the server.
    std::string key;
    if (track)
        key = track->identity + '\x1f' + track->playerLyrics.value_or("") + '\x1f' + track->title.value_or("") + '\x1f'
            + track->artist.value_or("") + '\x1f' + track->album.value_or("") + '\x1f'
            + (track->lengthMicroseconds.value_or(0) > 0 ? "length" : "");
    if (key != trackKey_) {
        trackKey_ = std::move(key);
        // The same track, better described: lyrics found already (the .lrc beside, its tags) stand.
        const bool sameTrack
            = track && track_ && track->identity == track_->identity && track->playerLyrics == track_->playerLyrics;
        if (sameTrack && lyrics_)
            track_ = track;
        else
            startLookUp(track);
    }
    publish();
}

void LyricsFeeder::runInPool(std::function<void()> job)
{
    ++poolJobs_;
    pool_.start(std::move(job));
}

void LyricsFeeder::startLookUp(const std::optional<NowPlayingTrack>& track)
{
    const std::uint64_t generation = ++generation_;
    if (online_)
        online_->cancel();
    track_ = track;
    lyrics_.reset();
    lastSource_.clear();
    if (!track)
        return;
    if (foundListener_)
        foundListener_(*track, nullptr);

    // 1. The player's own text: at once, nothing to read.
    if (track->playerLyrics && !track->playerLyrics->empty()) {
        Lyrics lyrics = parseLyrics(*track->playerLyrics, options_.local.parse);
        if (!lyrics.empty())
            return accept(std::move(lyrics), QStringLiteral("player"));
    }
    // 2-4. Beside and inside the local file, then the cache of the server's answers: on the worker thread.
    const QString trackPath = localTrackPath(fromText(track->url));
    QString cacheKey;
    if (cache_ && track->title && track->artist)
        cacheKey = LyricsCache::keyFor(options_.server.toString(), fromText(track->title), fromText(track->artist),
            fromText(track->album), (track->lengthMicroseconds.value_or(0) + 500'000) / 1'000'000);
    if (trackPath.isEmpty() && cacheKey.isEmpty())
        return;
    runInPool([this, generation, trackPath, cacheKey, cache = cache_, limits = options_.local] {
        std::optional<FoundLyrics> found = readLocalLyrics(trackPath, limits);
        std::optional<CachedAnswer> cached;
        if (!found && cache)
            cached = cache->find(cacheKey);
        QMetaObject::invokeMethod(
            this,
            [this, generation, found = std::move(found), cached = std::move(cached)]() mutable {
                --poolJobs_;
                localAnswered(generation, std::move(found), std::move(cached));
            },
            Qt::QueuedConnection);
    });
}

void LyricsFeeder::localAnswered(
    std::uint64_t generation, std::optional<FoundLyrics> found, std::optional<CachedAnswer> cached)
{
    if (generation != generation_)
        return; // the track changed meanwhile
    if (found)
        return accept(std::move(found->lyrics), found->source);
    if (cached) {
        if (cached->found)
            accept(parseLyrics(std::string_view(cached->text.constData(), cached->text.size()), options_.local.parse),
                QStringLiteral("cache"));
        return; // a cached "none": the server was asked before
    }
    askServer(generation);
}

void LyricsFeeder::askServer(std::uint64_t generation)
{
    if (!online_ || !track_ || !track_->title || !track_->artist)
        return;
    const TrackQuery query {fromText(track_->title), fromText(track_->artist), fromText(track_->album),
        (track_->lengthMicroseconds.value_or(0) + 500'000) / 1'000'000};
    const QString cacheKey = LyricsCache::keyFor(
        options_.server.toString(), query.title, query.artist, query.album, query.durationSeconds);
    online_->lookUp(query, [this, generation, cacheKey, title = query.title](OnlineAnswer answer) {
        if (generation != generation_)
            return;
        CachedAnswer entry;
        switch (answer.kind) {
        case OnlineAnswer::Kind::failed:
            lyricsLog(QStringLiteral("the server gave nothing for \"%1\": %2").arg(title, answer.failure),
                platform::LogLevel::info);
            return; // not cached: the next play asks again
        case OnlineAnswer::Kind::found: {
            Lyrics lyrics
                = parseLyrics(std::string_view(answer.text.constData(), answer.text.size()), options_.local.parse);
            entry.found = !lyrics.empty();
            if (entry.found) {
                entry.text = answer.text;
                accept(std::move(lyrics), QStringLiteral("server"));
            }
            break;
        }
        case OnlineAnswer::Kind::none:
            break;
        }
        runInPool([this, cache = cache_, cacheKey, entry] {
            cache->store(cacheKey, entry);
            QMetaObject::invokeMethod(
                this, [this] { --poolJobs_; }, Qt::QueuedConnection);
        });
    });
}

void LyricsFeeder::accept(Lyrics lyrics, const QString& source)
{
    if (lyrics.empty())
        return;
    dropMarkFloods(lyrics, source);
    lyricsLog(QStringLiteral("\"%1\" from the %2 (%3)")
                  .arg(fromText(track_ ? track_->title : Text {}), source,
                      lyrics.synced ? QStringLiteral("synced, %1 lines").arg(lyrics.lines.size())
                                    : QStringLiteral("unsynced")),
        platform::LogLevel::info);
    lastSource_ = source;
    lyrics_ = std::make_shared<const Lyrics>(std::move(lyrics));
    if (foundListener_ && track_)
        foundListener_(*track_, lyrics_.get());
    publish();
}

void LyricsFeeder::publish()
{
    lineTimer_.stop();
    if (!lyrics_) {
        for (int input = 0; input < inputCount; ++input)
            if (shown_[input] && !std::holds_alternative<std::monostate>(*shown_[input]))
                set(Input(input), std::monostate {});
        return;
    }
    const Lyrics& lyrics = *lyrics_;
    set(lyricsSynced, lyrics.synced);
    set(lyricsText, lyrics.text);
    if (!lyrics.synced) {
        set(lyric, std::monostate {});
        set(nextLyric, std::monostate {});
        set(lyricSung, std::monostate {});
        return;
    }
    const std::int64_t positionUs = nowPlaying_.positionMicroseconds();
    const std::ptrdiff_t index = lineIndexAt(lyrics, positionUs / 1000);
    const auto count = static_cast<std::ptrdiff_t>(lyrics.lines.size());
    set(lyric, index >= 0 ? lyrics.lines[index].text : std::string());
    // The next line to sing: a pause between lines is no line to read ahead.
    std::string next;
    for (std::ptrdiff_t i = index + 1; i < count && next.empty(); ++i)
        next = lyrics.lines[i].text;
    set(nextLyric, next);
    // The sung part of a line with word times, word by word; absent for a line without them.
    const LyricLine* line = index >= 0 ? &lyrics.lines[index] : nullptr;
    if (line && !line->words.empty())
        set(lyricSung, line->text.substr(0, sungLength(*line, positionUs / 1000)));
    else
        set(lyricSung, std::monostate {});

    std::optional<std::int64_t> nextMs;
    if (line)
        nextMs = nextWordStart(*line, positionUs / 1000);
    if (index + 1 < count && (!nextMs || lyrics.lines[index + 1].startMs < *nextMs))
        nextMs = lyrics.lines[index + 1].startMs;
    if (!nowPlaying_.playing() || !nextMs)
        return;
    // Wake when the next line or word starts by the player's clock (never before it: rounded up), so it
    // changes on time whatever the rate; a seek or a rate change calls refresh on its own.
    const double rate = nowPlaying_.rate() > 0 ? nowPlaying_.rate() : 1.0;
    const double untilNextUs = static_cast<double>(*nextMs * 1000 - positionUs) / rate;
    const double waitMs = std::ceil(untilNextUs / 1000.0);
    lineTimer_.start(static_cast<int>(std::clamp(waitMs, 1.0, static_cast<double>(options_.longestWaitMs))));
}

void LyricsFeeder::set(Input input, Shown value)
{
    if (shown_[input] == value)
        return;
    const auto view = view_.lock();
    if (!view)
        return;
    platform::InputValue converted;
    if (const auto* text = std::get_if<std::string>(&value))
        converted = *text;
    else if (const auto* flag = std::get_if<bool>(&value))
        converted = *flag;
    // Refused while no composition is loaded yet, or by one without lyrics inputs: asked again next time.
    const std::string key(platform::kLyricsInputs[input].key);
    if (!view->setValueForInputKey(converted, key)) {
        qCDebug(lcLyrics) << "the composition refused" << key.c_str();
        return;
    }
    shown_[input] = std::move(value);
}

} // namespace platform::lyrics
