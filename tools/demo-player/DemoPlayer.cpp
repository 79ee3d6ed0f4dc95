// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// ravezavo-demo-player: publishes itself on the session bus as an MPRIS2 player and plays a few made-up
// tracks in a loop, each with a cover drawn at start-up, so the display can be seen working without a
// real player. Usage: ravezavo-demo-player [--seconds-per-track N]
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Draws a cover for each made-up track, then answers raw D-Bus calls for a player whose whole
// state is a track index, a playing flag and a clock. The event loop drives it all: bus calls
// arrive in handleMessage(), the end of a track arrives from a timer, and both lead to show() or
// setPlaying(), which change the state first and then signal the change. The covers must be drawn
// before the tracks move into the player, and their folder must outlive it, since clients are
// given file URLs into that folder.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct Track {
    QString title;
    QString artist;
    QString album;
    QColor from;
    QColor to;
    // Empty in main()'s table; filled from drawCover() before the tracks are handed to the player.
    QString artUrl;
};

// Paints a gradient, a ring and the title, and returns the saved file's URL, which is good only
// while dir exists. The ring grows with the index, so covers differ in shape too: radius 80 for
// index 0, 170 for index 3.
QString drawCover(const Track& track, const QTemporaryDir& dir, int index)
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, track.from);
    gradient.setColorAt(1, track.to);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 18));
    painter.drawEllipse(QPointF(300, 300), 80 + index * 30, 80 + index * 30);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(30, 380, 540, 200), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, track.title);
    // Painting has to be finished before the image is read for saving.
    painter.end();
    const QString path = dir.filePath(QStringLiteral("cover-%1.png").arg(index));
    image.save(path, "PNG");
    return QUrl::fromLocalFile(path).toString();
}

// Serves both MPRIS interfaces from one object path by answering messages itself. It needs at
// least one track, because the index arithmetic takes a remainder by tracks_.size() and metadata()
// reads tracks_[current_].
class DemoPlayer final : public QDBusVirtualObject {
public:
    DemoPlayer(std::vector<Track> tracks, int secondsPerTrack)
        : tracks_(std::move(tracks))
        , secondsPerTrack_(secondsPerTrack)
    {
        // The first track plays from construction without passing through show(), so it is neither
        // printed nor signalled; clients learn of it by asking for the properties.
        elapsed_.start();
        QObject::connect(&advance_, &QTimer::timeout, [this] { next(); });
        advance_.start(secondsPerTrack_ * 1000);
    }

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt that the message was answered here; false leaves the reply to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Arguments are read with value(), which gives an empty variant when the caller sent too
        // few, so a short call does not run past the list.
        const auto arguments = message.arguments();
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll")) {
            const QString interface = arguments.value(0).toString();
            connection.send(
                message.createReply(QVariant::fromValue(interface == kRoot ? rootProperties() : playerProperties())));
            return true;
        }
        // The reply to Get is declared as a variant, so the value is wrapped in QDBusVariant; sent
        // bare, it would go out under its own type. GetAll needs no wrapping, as a QVariantMap
        // already travels as a map of variants.
        if (message.interface() == kProperties && message.member() == QLatin1String("Get")) {
            const QVariantMap all = arguments.value(0).toString() == kRoot ? rootProperties() : playerProperties();
            const QString name = arguments.value(1).toString();
            if (!all.contains(name))
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            else
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
            return true;
        }
        // Previous adds the size before subtracting because the index is unsigned: from track 0 of
        // 4, (0 + 4 - 1) % 4 gives 3. There are only two states, so Stop does what Pause does and
        // keeps the position. A member not named here changes nothing and still gets the empty
        // reply.
        if (message.interface() == kPlayer) {
            const QString member = message.member();
            if (member == QLatin1String("Next"))
                next();
            else if (member == QLatin1String("Previous"))
                show((current_ + tracks_.size() - 1) % tracks_.size());
            else if (member == QLatin1String("PlayPause"))
                setPlaying(!playing_);
            else if (member == QLatin1String("Play"))
                setPlaying(true);
            else if (member == QLatin1String("Pause") || member == QLatin1String("Stop"))
                setPlaying(false);
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == kRoot) {
            // Quitting waits for the next turn of the event loop, so the reply below is sent
            // first.
            if (message.member() == QLatin1String("Quit"))
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    // Time played before the last pause plus, while playing, the time since the clock was last
    // restarted. Paused at 12 s and resumed 3 s ago: 12000 * 1000 + 3000 * 1000 = 15000000.
    qlonglong positionMicroseconds() const
    {
        return accumulatedMs_ * 1000 + (playing_ ? elapsed_.elapsed() * 1000 : 0);
    }

    QVariantMap rootProperties() const
    {
        return {{QStringLiteral("Identity"), QStringLiteral("ravezavo demo player")}, {QStringLiteral("CanQuit"), true},
            {QStringLiteral("CanRaise"), false}, {QStringLiteral("HasTrackList"), false},
            {QStringLiteral("SupportedUriSchemes"), QStringList {}},
            {QStringLiteral("SupportedMimeTypes"), QStringList {}}};
    }

    QVariantMap metadata() const
    {
        const Track& track = tracks_[current_];
        // The track id must be a valid object path, so it is built from the index and not from the
        // title. The length is widened before multiplying: 3600 s is 3600000000 microseconds, more
        // than a 32-bit int holds.
        return {{QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/ravezavo/demo/track/%1").arg(current_)))},
            {QStringLiteral("xesam:title"), track.title}, {QStringLiteral("xesam:artist"), QStringList {track.artist}},
            {QStringLiteral("xesam:album"), track.album},
            {QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(secondsPerTrack_) * 1'000'000)},
            {QStringLiteral("mpris:artUrl"), track.artUrl}};
    }

    QVariantMap playerProperties() const
    {
        return {{QStringLiteral("PlaybackStatus"), playing_ ? QStringLiteral("Playing") : QStringLiteral("Paused")},
            {QStringLiteral("Rate"), 1.0}, {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Position"), QVariant::fromValue(positionMicroseconds())},
            {QStringLiteral("CanPlay"), true}, {QStringLiteral("CanPause"), true}, {QStringLiteral("CanGoNext"), true},
            {QStringLiteral("CanGoPrevious"), true}, {QStringLiteral("CanSeek"), false},
            {QStringLiteral("CanControl"), true}, {QStringLiteral("Volume"), 1.0}};
    }

    // Carries the new values themselves, so the list of invalidated names stays empty. It leaves
    // on the shared session connection, the same one main() registers the player on.
    void announce(const QVariantMap& changed)
    {
        auto signal = QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
        signal << kPlayer << changed << QStringList {};
        QDBusConnection::sessionBus().send(signal);
    }

    void next() { show((current_ + 1) % tracks_.size()); }

    // The index must be below tracks_.size(); the callers ensure it with a remainder. The position
    // goes back to zero whether playing or paused.
    void show(size_t index)
    {
        current_ = index;
        accumulatedMs_ = 0;
        elapsed_.restart();
        // A paused player stays on the track it was sent to until it plays again.
        if (playing_)
            advance_.start(secondsPerTrack_ * 1000);
        announce({{QStringLiteral("Metadata"), metadata()}});
        std::printf(
            "now playing: %s - %s\n", qPrintable(tracks_[current_].artist), qPrintable(tracks_[current_].title));
        // Output to a pipe or file is buffered in blocks, so without this the line could show up
        // much later.
        std::fflush(stdout);
    }

    void setPlaying(bool playing)
    {
        // A second Play must not get past here: restarting the clock while playing would drop the
        // time counted since the last start.
        if (playing == playing_)
            return;
        // The running time is saved before the restart below wipes it.
        if (!playing)
            accumulatedMs_ += elapsed_.elapsed();
        elapsed_.restart();
        playing_ = playing;
        // Only the rest of the track is waited for: 30 s with 12 s played gives 18000 ms. The
        // floor of 1 keeps the interval positive when the clock has reached the track's length.
        // The timer keeps this shorter interval until show() sets the full one again.
        if (playing)
            advance_.start(static_cast<int>(std::max<qint64>(secondsPerTrack_ * 1000 - accumulatedMs_, 1)));
        else
            advance_.stop();
        announce({{QStringLiteral("PlaybackStatus"), playing_ ? QStringLiteral("Playing") : QStringLiteral("Paused")}});
    }

    std::vector<Track> tracks_;
    const int secondsPerTrack_;
    size_t current_ = 0;
    bool playing_ = true;
    // Milliseconds of the current track played up to the last pause; show() clears it.
    qint64 accumulatedMs_ = 0;
    // Runs on during a pause, but its reading counts only while playing_ is true.
    QElapsedTimer elapsed_;
    QTimer advance_;
};

// Ctrl+C and SIGTERM end the event loop, so the covers' temporary folder is removed on the way out. The
// handler only writes to a pipe; the loop reads it.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed and calls into Qt are not.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

void quitOnStopSignals(QCoreApplication& app)
{
    // Non-blocking, so a full pipe cannot hang the signal handler. If no pipe can be made, the
    // signals keep their default action and simply end the process.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // The handlers are installed last, when the pipe and its notifier already exist, so
    // onStopSignal() has a valid descriptor to write to.
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing the covers needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is picked in this constructor, so the variable has to be set before it;
    // a value the user set is kept.
    QGuiApplication app(argc, argv);
    quitOnStopSignals(app);
    QCoreApplication::setApplicationName(QStringLiteral("ravezavo-demo-player"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("An MPRIS2 player with made-up tracks, for trying out the display."));
    parser.addHelpOption();
    QCommandLineOption seconds(QStringLiteral("seconds-per-track"), QStringLiteral("Length of each track."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    parser.addOption(seconds);
    parser.process(app);
    // Text that is not a number converts to 0 and so becomes 1 second. The upper limit also keeps
    // the milliseconds within an int: 3600 * 1000 = 3600000.
    const int secondsPerTrack = std::clamp(parser.value(seconds).toInt(), 1, 3600);

    // Declared before the player, so it is destroyed after it; the folder is removed when main()
    // returns.
    QTemporaryDir covers;
    std::vector<Track> tracks {
        {QStringLiteral("Neon Harbour"), QStringLiteral("The Night Ferries"), QStringLiteral("Coastlines"),
            QColor(0x1d, 0x2b, 0x64), QColor(0xf8, 0xcd, 0xda), {}},
        {QStringLiteral("Paper Satellites"), QStringLiteral("Mira Okafor"), QStringLiteral("Low Orbit"),
            QColor(0x0f, 0x20, 0x27), QColor(0x2c, 0x53, 0x64), {}},
        {QStringLiteral("Saltwater Radio"), QStringLiteral("Kestrel & Vane"), QStringLiteral("Tidal Static"),
            QColor(0xee, 0x9c, 0xa7), QColor(0xff, 0xdd, 0xe1), {}},
        {QStringLiteral("Midnight Arcade"), QStringLiteral("Pixel Choir"), QStringLiteral("Insert Coin"),
            QColor(0x41, 0x29, 0x5a), QColor(0x2f, 0x07, 0x43), {}},
    };
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i].artUrl = drawCover(tracks[i], covers, static_cast<int>(i));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "ravezavo-demo-player: no session bus\n");
        return 1;
    }
    DemoPlayer player(std::move(tracks), secondsPerTrack);
    // The object is registered before the name, so a client that sees the name appear finds
    // something answering at the path.
    bus.registerVirtualObject(kPath, &player);
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.ravezavo_demo");
    // Fails when another process owns the name, which is how a second copy notices the first.
    if (!bus.registerService(name)) {
        std::fprintf(stderr, "ravezavo-demo-player: %s is taken (already running?)\n", qPrintable(name));
        return 1;
    }
    std::printf(
        "ravezavo-demo-player: playing as %s, %d s per track; Ctrl+C to stop\n", qPrintable(name), secondsPerTrack);
    std::fflush(stdout);
    return app.exec();
}
