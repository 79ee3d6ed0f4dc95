#include "platform/lyrics/LyricsBackend.h"
#include "platform/lyrics/LyricsFeeder.h"
#include "platform/lyrics/LyricsLogging.h"
#include "platform/lyrics/MprisNowPlaying.h"

#include <QPointer>

namespace platform::lyrics {

namespace {

// The feeder with the NowPlaying it reads, as one object the application owns.
class LyricsService final : public QObject {
public:
    LyricsService(platform::mpris::MprisWatcher* watcher, LyricsOptions options, QObject* parent)
        : QObject(parent)
        , nowPlaying_(watcher)
        , feeder_(nowPlaying_, std::move(options))
    {
    }
    LyricsFeeder& feeder() { return feeder_; }

private:
    MprisNowPlaying nowPlaying_;
    LyricsFeeder feeder_;
};

} // namespace

ViewMaker startLyrics(
    platform::mpris::MprisWatcher* watcher, const LyricsSettings& settings, QObject* owner, ViewMaker makeView)
{
    if (!settings.enabled || !watcher)
        return makeView;
    LyricsOptions options;
    options.server = QUrl(settings.server.trimmed(), QUrl::StrictMode);
    if (!settings.server.trimmed().isEmpty() && !options.server.isValid())
        lyricsLog(QStringLiteral("lyrics-server \"%1\" is no address - not used").arg(settings.server));
    QPointer<LyricsService> service = new LyricsService(watcher, std::move(options), owner);
    return [service, makeView = std::move(makeView)](platform::Rect frame) {
        auto view = makeView(frame);
        if (service && view)
            service->feeder().attachView(view);
        return view;
    };
}

} // namespace platform::lyrics
