// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LyricsBackend.h"
#include "platform/lyrics/LyricsFeeder.h"
#include "platform/lyrics/LyricsLogging.h"

#include "platform/track/TrackText.h"

#include <QPointer>

namespace platform::lyrics {

namespace {

// The feeder with the NowPlaying it reads, as one object the application owns.
class LyricsService final : public QObject {
public:
    // The parameter is empty after the move, so the feeder must be given the member.
    LyricsService(std::shared_ptr<platform::NowPlaying> nowPlaying, LyricsOptions options, QObject* parent)
        : QObject(parent)
        , nowPlaying_(std::move(nowPlaying))
        , feeder_(*nowPlaying_, std::move(options))
    {
    }
    LyricsFeeder& feeder() { return feeder_; }

private:
    // Must stay declared before feeder_: members are built in this order and destroyed in reverse,
    // so the object the feeder refers to is there for the feeder's whole life.
    std::shared_ptr<platform::NowPlaying> nowPlaying_;
    LyricsFeeder feeder_;
};

} // namespace

ViewMaker startLyrics(std::shared_ptr<platform::NowPlaying> nowPlaying, const LyricsSettings& settings, QObject* owner,
    ViewMaker makeView, FoundText onFound)
{
    if (!settings.enabled || !nowPlaying)
        return makeView;
    LyricsOptions options;
    options.server = QUrl(settings.server.trimmed(), QUrl::StrictMode);
    // An empty setting also yields an invalid QUrl, but it means no look-up, so only a non-empty
    // one is logged.
    if (!settings.server.trimmed().isEmpty() && !options.server.isValid())
        lyricsLog(QStringLiteral("lyrics-server \"%1\" is no address - not used").arg(settings.server));
    // The owner deletes the service, while the returned maker may live longer. QPointer turns null
    // at that moment, which the maker checks.
    QPointer<LyricsService> service = new LyricsService(std::move(nowPlaying), std::move(options), owner);
    if (onFound)
        service->feeder().setFoundListener(
            [onFound = std::move(onFound)](const platform::track::NowPlayingTrack& track, const Lyrics* lyrics) {
                // A null `lyrics` is passed on as unsynced with empty text.
                onFound(track, lyrics && lyrics->synced,
                    lyrics ? lyricsAsText(*lyrics, platform::track::kLyricsTextBytes) : std::string());
            });
    return [service, makeView = std::move(makeView)](platform::Rect frame) {
        auto view = makeView(frame);
        // Once the service is gone, views are still made, just without the lyrics inputs.
        if (service && view)
            service->feeder().attachView(view);
        return view;
    };
}

} // namespace platform::lyrics
