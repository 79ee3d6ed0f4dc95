// The online source against a fake server on 127.0.0.1, and the disk cache of its answers.
#include "FakeLyricsServer.h"

#include "platform/lyrics/LyricsCache.h"
#include "platform/lyrics/OnlineLyrics.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace lyrics_test;
using platform::lyrics::CachedAnswer;
using platform::lyrics::LyricsCache;
using platform::lyrics::OnlineAnswer;
using platform::lyrics::OnlineLimits;
using platform::lyrics::OnlineLyrics;
using platform::lyrics::TrackQuery;
using Kind = OnlineAnswer::Kind;

namespace {

// The short deadline lets the unanswered cases end quickly. The 4096 byte cap lies below the 5000
// letters of the oversized row and well above the other bodies.
OnlineLimits testLimits()
{
    OnlineLimits limits;
    limits.timeoutMs = 400;
    limits.maxBytes = 4096;
    return limits;
}

// The title holds spaces and an ampersand on purpose: they must be escaped in the request, or the
// title would break apart there.
const TrackQuery kQuery {QStringLiteral("Blue & Green"), QStringLiteral("Some One"), QStringLiteral("Kind"), 337};

// Asks one question and runs the event loop until its answer is in. The result is empty if none
// came, so callers assert it before looking inside.
std::optional<OnlineAnswer> ask(OnlineLyrics& online, const TrackQuery& query = kQuery)
{
    std::optional<OnlineAnswer> answer;
    online.lookUp(query, [&](OnlineAnswer a) { answer = std::move(a); });
    // The answer must come later, from the event loop. A caller could otherwise be called back
    // before lookUp has returned to it.
    EXPECT_FALSE(answer) << "answered from inside lookUp";
    // The 5 s are only a bound for a broken run: with testLimits a question fails by itself after
    // 400 ms.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
        ADD_FAILURE() << "no answer within 5 s";
    return answer;
}

// One reply of the server and what it must turn into. The text is empty in the rows that expect
// none or failed.
struct ServerCase {
    const char* name;
    FakeLyricsServer::Answer answer;
    Kind kind;
    QByteArray text;
};

class ServerAnswers : public ::testing::TestWithParam<ServerCase> { };

TEST_P(ServerAnswers, AreFoundNoneOrFailed)
{
    const ServerCase& c = GetParam();
    FakeLyricsServer server;
    server.answer = c.answer;
    OnlineLyrics online(server.url(), testLimits());
    const auto answer = ask(online);
    ASSERT_TRUE(answer);
    // The failure text is printed along with a wrong kind, since it tells what the client thought
    // had happened.
    EXPECT_EQ(answer->kind, c.kind) << answer->failure.toStdString();
    EXPECT_EQ(answer->text, c.text);
    // One question makes one request, in the failing rows too: nothing is retried behind the
    // caller's back.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(online.busy());
}

// "None" means the server knows of no lyrics: a 404, or a track whose two texts are null. "Failed"
// means nothing was learned, as with a late, oversized or unreadable reply or a 500. JSON that
// parses but is an array and not an object also fails.
INSTANTIATE_TEST_SUITE_P(Table, ServerAnswers,
    ::testing::Values(ServerCase {"hit_synced_preferred", {200, FakeLyricsServer::syncedJson("[00:01.00]A")},
                          Kind::found, "[00:01.00]A"},
        ServerCase {
            "hit_plain_only", {200, R"({"plainLyrics":"Just words","syncedLyrics":null})"}, Kind::found, "Just words"},
        ServerCase {"miss_instrumental", {200, R"({"instrumental":true,"plainLyrics":null,"syncedLyrics":null})"},
            Kind::none, ""},
        ServerCase {"not_found_404", {404, R"({"code":404,"name":"TrackNotFound"})"}, Kind::none, ""},
        ServerCase {"slow", {200, "{}", true}, Kind::failed, ""},
        ServerCase {
            "oversized", {200, FakeLyricsServer::syncedJson(QString(5000, QLatin1Char('a')))}, Kind::failed, ""},
        ServerCase {"garbage_json", {200, "<html>maintenance</html>"}, Kind::failed, ""},
        ServerCase {"json_but_no_object", {200, R"(["[00:01.00]A"])"}, Kind::failed, ""},
        ServerCase {"server_error", {500, "{}"}, Kind::failed, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OnlineLyrics, AsksOnceWithTheTracksNameArtistAlbumAndDuration)
{
    FakeLyricsServer server;
    // The reply hardly matters here, only the request does, so a 404 without a body will do.
    server.answer = {404, {}};
    QUrl base = server.url();
    // A base with a path of its own: /api/get must be added after /lyrics and not replace it.
    base.setPath(QStringLiteral("/lyrics"));
    OnlineLyrics online(base, testLimits());
    ASSERT_TRUE(ask(online));
    ASSERT_EQ(server.requests.size(), 1);
    const QUrl request = server.requests.front();
    EXPECT_EQ(request.path(), QStringLiteral("/lyrics/api/get"));
    const QUrlQuery query(request);
    // With a bare ampersand in the request the item would end there and read "Blue " instead of
    // "Blue & Green". Decoding fully gives back the original only if it was escaped.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("track_name"), QUrl::FullyDecoded), kQuery.title);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("artist_name"), QUrl::FullyDecoded), kQuery.artist);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("album_name"), QUrl::FullyDecoded), kQuery.album);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("duration")), QStringLiteral("337"));
    // Nothing beyond the four items checked above is sent about the track.
    EXPECT_EQ(query.queryItems().size(), 4);
}

TEST(OnlineLyrics, OnlyHttpsLeavesTheMachine)
{
    const struct {
        const char* server;
        bool used;
    } cases[] = {
        {"https://lyrics.example.invalid", true},
        {"https://lyrics.example.invalid/base/", true},
        {"http://lyrics.example.invalid", false},
        {"http://127.0.0.1:8080", true}, // never leaves this machine
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://127.0.0.1.example.invalid", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"lyrics.example.invalid", false},
    };
    // An empty refusal means the server may be used.
    for (const auto& c : cases)
        EXPECT_EQ(OnlineLyrics::refusal(QUrl(QString::fromLatin1(c.server))).isEmpty(), c.used) << c.server;

    // A refused server is never asked; the answer says why.
    OnlineLyrics online(QUrl(QStringLiteral("http://lyrics.example.invalid")), testLimits());
    // Even a refusal made without any network comes through the callback and from the event loop,
    // as ask checks.
    const auto answer = ask(online);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Kind::failed);
    EXPECT_TRUE(answer->failure.contains(QStringLiteral("https"))) << answer->failure.toStdString();
    EXPECT_EQ(online.sent(), 0);
}

TEST(OnlineLyrics, CancelledQuestionNeverAnswers)
{
    FakeLyricsServer server;
    server.answer.hold = true;
    OnlineLyrics online(server.url(), testLimits());
    bool answered = false;
    online.lookUp(kQuery, [&](OnlineAnswer) { answered = true; });
    // Waits until the request has reached the server, so that cancel meets a question under way
    // and not one still waiting to be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }));
    online.cancel();
    EXPECT_FALSE(online.busy());
    // Past the deadline the question would have failed: a cancelled one stays silent.
    QTest::qWait(testLimits().timeoutMs + 200);
    // By now 600 ms have gone by against a deadline of 400, so a timer left running would have
    // called back.
    EXPECT_FALSE(answered);
}

class Cache : public ::testing::Test {
protected:
    // The test creates none of these nested folders; the cache has to make them itself.
    QString folder() const { return dir.filePath(QStringLiteral("cache/ravezavo/lyrics")); }
    // Entries written in one instant are ordered by their times: make each one older than the next.
    void age(LyricsCache& cache, const QString& key, int secondsAgo)
    {
        // Repeats the cache's own naming of its files, the key followed by ".entry". If that
        // changes, this must change with it.
        QFile file(cache.directory() + QLatin1Char('/') + key + QStringLiteral(".entry"));
        // A failed assertion here leaves only this helper, not the test that called it. The file
        // has to be open for its time to be set.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    }
    QTemporaryDir dir;
};

TEST_F(Cache, KeepsFoundAndNoneAnswersInAPrivateFolder)
{
    LyricsCache cache(folder(), {});
    const QString found = LyricsCache::keyFor("s", "t", "a", "b", 1);
    const QString none = LyricsCache::keyFor("s", "t", "a", "b", 2);
    // The two keys differ only in the last argument, so that must be part of the key.
    EXPECT_NE(found, none);
    EXPECT_FALSE(cache.find(found));
    ASSERT_TRUE(cache.store(found, {true, "[00:01.00]A\n"}));
    ASSERT_TRUE(cache.store(none, {false, {}}));
    EXPECT_EQ(cache.find(found), (CachedAnswer {true, "[00:01.00]A\n"}));
    // A stored "none" comes back as a value whose flag is false. That is different from the empty
    // result for an unknown key, and it lets a caller skip asking again.
    EXPECT_EQ(cache.find(none), (CachedAnswer {false, {}}));
    // Neither the group nor others may read the folder; the mask leaves just those two bits to
    // compare with zero.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(Cache, ADamagedEntryIsDroppedNotBelieved)
{
    LyricsCache cache(folder(), {});
    const QString key = LyricsCache::keyFor("s", "t", "a", "b", 1);
    ASSERT_TRUE(cache.store(key, {true, "x"}));
    QFile entry(folder() + QLatin1Char('/') + key + QStringLiteral(".entry"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    entry.write("something else\n");
    // Closing writes the text out, so that find reads the damaged entry and not an empty file.
    entry.close();
    EXPECT_FALSE(cache.find(key));
    // Asks the disk again: the lookup must also have removed the bad file, or every later one
    // would stumble over it.
    EXPECT_FALSE(entry.exists());
}

TEST_F(Cache, IsBoundedInEntriesAndBytesDroppingTheLeastRecentlyUsed)
{
    LyricsCache::Limits limits;
    limits.maxEntries = 3;
    LyricsCache cache(folder(), limits);
    QStringList keys;
    for (int i = 0; i < 3; ++i) {
        keys << LyricsCache::keyFor("s", QString::number(i), "a", "b", 1);
        ASSERT_TRUE(cache.store(keys.back(), {true, "words"}));
        // The entries end up 100, 99 and 98 seconds old, which makes keys[0] the first to go until
        // it is used again below.
        age(cache, keys.back(), 100 - i);
    }
    // The lookup renews the entry's time, so keys[1], now the oldest at 99 seconds, is the one
    // dropped when the fourth entry goes over the limit of three.
    ASSERT_TRUE(cache.find(keys[0])); // used again: now the most recent
    keys << LyricsCache::keyFor("s", "3", "a", "b", 1);
    ASSERT_TRUE(cache.store(keys.back(), {false, {}}));
    EXPECT_TRUE(cache.find(keys[0]));
    EXPECT_FALSE(cache.find(keys[1]));
    EXPECT_TRUE(cache.find(keys[2]));
    EXPECT_TRUE(cache.find(keys[3]));

    // Back to the defaults, so that in this part the byte limit decides and not the three entries.
    limits = {};
    // Either entry of 2000 bytes fits alone, but the two together make at least 4000, so storing
    // the second must push out the older.
    limits.maxBytes = 3000;
    LyricsCache small(dir.filePath(QStringLiteral("small")), limits);
    const QString older = LyricsCache::keyFor("s", "older", "a", "b", 1);
    ASSERT_TRUE(small.store(older, {true, QByteArray(2000, 'a')}));
    age(small, older, 10);
    const QString newer = LyricsCache::keyFor("s", "newer", "a", "b", 1);
    ASSERT_TRUE(small.store(newer, {true, QByteArray(2000, 'b')}));
    EXPECT_FALSE(small.find(older));
    EXPECT_TRUE(small.find(newer));
}

TEST(CacheFolder, FollowsXdgCacheHomeAndIgnoresARelativeOne)
{
    // The variable belongs to the whole process, so it is put back at the end. A null value means
    // it was not set at all, which is not the same as set to nothing.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(LyricsCache::defaultDirectory(), QStringLiteral("/somewhere/cache/ravezavo/lyrics"));
    // A relative folder would depend on where the program was started, so the default under the
    // home folder is used instead.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(LyricsCache::defaultDirectory(), QDir::homePath() + QStringLiteral("/.cache/ravezavo/lyrics"));
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

} // namespace
