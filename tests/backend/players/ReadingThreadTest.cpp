// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// What a player sends is read on the watcher's own thread: a Metadata of 100,000 artists (Qt D-Bus turns a
// million into a dictionary in 100-170 ms) is decoded and cut to the 32 kept there, in its first answer, in a
// signal and in the up-next track's answer, while the GUI thread goes on with its events; only what is kept
// reaches the display.
#include "PlayersFixture.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace players_test {
namespace {

// Notes the thread that decodes each list of artists the backend cuts (it logs the cut at debug level, in the
// middle of reading the message), and there, before the reading goes on, waits for the GUI thread to run an
// event posted to it: a barrier that only a GUI thread free to run its event loop can pass.
class DecodeWitness {
public:
    struct Decode {
        QThread* thread = nullptr;
        bool guiRanMeanwhile = false;
    };

    DecodeWitness()
    {
        current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("ravezavo.mpris.debug=true"));
        previous_ = qInstallMessageHandler(&DecodeWitness::handle);
    }
    ~DecodeWitness()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        current = nullptr;
    }
    std::vector<Decode> decodes() const
    {
        const QMutexLocker lock(&mutex_);
        return decodes_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg) {
            if (current->previous_)
                current->previous_(type, context, message);
            return;
        }
        if (!message.contains(QLatin1String("artists - kept")))
            return; // the backend's other debug lines
        Decode decode {QThread::currentThread()};
        if (decode.thread != QCoreApplication::instance()->thread()) {
            // Shared: if the GUI thread never comes, the event must not run into this frame later.
            auto ran = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [ran] { ran->release(); }, Qt::QueuedConnection);
            decode.guiRanMeanwhile = ran->tryAcquire(1, 10'000);
        }
        const QMutexLocker lock(&current->mutex_);
        current->decodes_.push_back(decode);
    }

    static inline DecodeWitness* current = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    std::vector<Decode> decodes_;
};

QStringList manyArtists()
{
    QStringList artists;
    for (int i = 0; i < 100'000; ++i)
        artists << QStringLiteral("A%1").arg(i);
    return artists;
}

QVariantMap trackEntry(const QString& id, const QString& title, const QVariant& artists)
{
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id))},
        {QStringLiteral("xesam:title"), title}, {QStringLiteral("xesam:artist"), artists}};
}

QVariantMap trackWithManyArtists(const QString& id, const QString& title)
{
    QVariantMap track = playingTrack(id, title);
    QVariantMap metadata = track.value(QStringLiteral("Metadata")).toMap();
    metadata[QStringLiteral("xesam:artist")] = manyArtists();
    track[QStringLiteral("Metadata")] = metadata;
    return track;
}

std::size_t artistsIn(const std::string& artist)
{
    return static_cast<std::size_t>(QString::fromStdString(artist).count(QStringLiteral(", "))) + 1;
}

struct HugeMessage {
    const char* name;
    // Starts the watcher and has the player send the huge message.
    std::function<void(PlayersFixture&, const DecodeWitness&)> send;
    // What reached the display.
    std::function<void(PlayersFixture&)> check;
};

const HugeMessage kHugeMessages[] = {
    {"InTheFirstAnswer",
        [](PlayersFixture& f, const DecodeWitness&) {
            f.addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
                trackWithManyArtists(QStringLiteral("/t/1"), QStringLiteral("One")));
            f.startWatcher();
        },
        [](PlayersFixture& f) {
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("One"));
            EXPECT_EQ(artistsIn(*f.proxy("com.apple.iTunes").currentTrack().artist()), 32u);
        }},
    {"InASignal",
        [](PlayersFixture& f, const DecodeWitness& witness) {
            FakeMprisPlayer& vlc = f.addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
                playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
            f.startWatcher();
            vlc.change(trackWithManyArtists(QStringLiteral("/t/2"), QStringLiteral("Two")));
            // With this thread's event loop running: settling waits for the reader, which waits for it here.
            ASSERT_TRUE(testsupport::waitUntil([&] { return !witness.decodes().empty(); }));
            f.settle();
        },
        [](PlayersFixture& f) {
            EXPECT_EQ(f.lastUserInfo().at("Name"), text("Two"));
            EXPECT_EQ(artistsIn(*f.proxy("com.apple.iTunes").currentTrack().artist()), 32u);
        }},
    {"InTheUpNextAnswer",
        [](PlayersFixture& f, const DecodeWitness&) {
            FakeMprisPlayer& vlc = f.addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
                playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
            vlc.trackList
                = QList<QVariantMap> {trackEntry(QStringLiteral("/t/1"), QStringLiteral("One"), QStringList()),
                    trackEntry(QStringLiteral("/t/2"), QStringLiteral("Two"), manyArtists())};
            f.startWatcher();
        },
        [](PlayersFixture& f) {
            const auto* shown = f.watcher->shownPlayer();
            ASSERT_TRUE(shown);
            const auto& next = shown->model()->next;
            ASSERT_TRUE(next && next->artist);
            EXPECT_EQ(next->title, std::optional<std::string>("Two"));
            EXPECT_EQ(artistsIn(*next->artist), 32u);
        }},
};

void PrintTo(const HugeMessage& message, std::ostream* out)
{
    *out << message.name;
}

class HugeMessages : public PlayersFixture, public ::testing::WithParamInterface<HugeMessage> { };

TEST_P(HugeMessages, AreDecodedOnTheReaderThreadWhileTheGuiThreadRuns)
{
    DecodeWitness witness;
    GetParam().send(*this, witness);
    GetParam().check(*this);
    const auto decodes = witness.decodes();
    ASSERT_EQ(decodes.size(), 1u) << "one list of artists cut";
    EXPECT_NE(decodes[0].thread, QCoreApplication::instance()->thread()) << "decoded on the GUI thread";
    EXPECT_EQ(decodes[0].thread, watcher->readerThread());
    EXPECT_TRUE(decodes[0].guiRanMeanwhile) << "the GUI thread ran no event while the message was read";
}

class ReadingOrder : public PlayersFixture { };

// The reader takes a while over a huge answer; a signal the player sent after it is still applied after it.
TEST_F(ReadingOrder, ASignalSentAfterAHugeAnswerIsAppliedAfterIt)
{
    FakeMprisPlayer& vlc = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        trackWithManyArtists(QStringLiteral("/t/1"), QStringLiteral("Answered")));
    vlc.afterGetAll = [&vlc] {
        vlc.afterGetAll = nullptr;
        vlc.change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Signalled")));
    };
    startWatcher();
    settle();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().name(), std::optional<std::string>("Signalled"));
    EXPECT_EQ(lastUserInfo().at("Name"), text("Signalled"));
}

INSTANTIATE_TEST_SUITE_P(Players, HugeMessages, ::testing::ValuesIn(kHugeMessages),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace players_test
