// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Artwork from mpris:artUrl over every scheme a player may name, and the inputs that must not get through.
#include "PlayersFixture.h"

#include "ThreadNotingDecoder.h"
#include "WaitUntil.h"

#include "platform/mpris/ArtworkWorker.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace players_test {
namespace {

// A tiny HTTP server on 127.0.0.1: one path per behaviour a server can have.
class LocalHttpServer {
public:
    // Listens without naming a port, so the system picks a free one and tests running side by side
    // don't collide. url() asks for that port afterwards.
    LocalHttpServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                // The socket is also the context object, so the handler goes away with it.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    // Requests answered, not connections: each hop of a redirect chain adds one. The cache test
    // relies on it staying at 1.
    int requests = 0;

    // The path must bring its leading slash. It is filled in after the port, so a percent sign in
    // it is not taken for a placeholder.
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

private:
    // Runs on each readyRead, which may bring just a piece of the request. The pieces gather in a
    // property of the socket, so connections don't mix and no table of them is needed.
    void answer(QTcpSocket* socket)
    {
        // Answer once, when the whole request head is in.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        // A blank line ends the request head. Until it arrives there may be no complete path to
        // choose by, and once answered, later bytes must not start a second response.
        if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        ++requests;
        const QList<QByteArray> words = request.split(' ');
        // The request line reads "GET /path?query HTTP/1.1", so the second word is the target. The
        // query is cut off, which lets the token test add one and still reach "/missing" or
        // "/to-file". A request without a second word gets an empty path and ends in the 404.
        const QByteArray path = words.size() > 1 ? words[1].split('?').front() : QByteArray();
        // Each header passed in must end with its own line break, since Content-Length follows
        // directly. The length is that of the body as sent, so for the packed bodies it is the
        // small packed size.
        auto reply = [socket](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
            socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers
                + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the pending bytes are written, so the body isn't cut short.
            socket->disconnectFromHost();
        };
        if (path == "/cover.png") {
            reply("200 OK", "Content-Type: image/png\r\n", pngBytes(16, 16));
        } else if (path.startsWith("/redirect/")) {
            // The number is how many more redirects follow this one: /redirect/2 goes to
            // /redirect/1, /redirect/0 and then the cover, three redirects in all. The path for n
            // therefore costs n + 1.
            const int left = path.mid(10).toInt();
            reply("302 Found",
                "Location: " + (left > 0 ? "/redirect/" + QByteArray::number(left - 1) : "/cover.png") + "\r\n", {});
        } else if (path.startsWith("/slow-redirect/")) {
            // Each hop well inside the deadline, the chain not.
            const int left = path.mid(15).toInt();
            // The socket is the timer's context, so a client that gives up and takes the socket
            // down leaves no late reply behind. The reply lambda is captured by copy because
            // answer() has returned by then.
            QTimer::singleShot(250, socket, [reply, left] {
                reply("302 Found",
                    "Location: " + (left > 0 ? "/slow-redirect/" + QByteArray::number(left - 1) : "/cover.png")
                        + "\r\n",
                    {});
            });
        } else if (path == "/compression-bomb") {
            // The announced length is the few packed kilobytes, well under the test's 102400 byte
            // cap, so a check of Content-Length alone would let this through.
            reply("200 OK", "Content-Type: image/png\r\nContent-Encoding: deflate\r\n", bomb().deflate);
        } else if (path == "/gzip-bomb") {
            // The same contents in the other wrapping, so that both encodings have to be counted
            // after unpacking.
            reply("200 OK", "Content-Type: image/png\r\nContent-Encoding: gzip\r\n", bomb().gzip);
        } else if (path == "/huge-header") {
            // A megabyte of header before a perfectly good small cover: if it is refused, the
            // header is the reason and not the picture.
            reply("200 OK", "X-Padding: " + QByteArray(1024 * 1024, 'a') + "\r\n", pngBytes(16, 16));
        } else if (path == "/to-file") {
            // A redirect must not turn an address on the network into a read of a local file.
            reply("302 Found", "Location: file:///etc/hostname\r\n", {});
        } else if (path == "/huge") {
            // No body follows and the connection stays open, so a client that ignored the
            // announced length would end in a timeout. The case's expected log text tells the two
            // apart.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n");
        } else if (path == "/slow") {
            // Headers, then one byte every 50 ms: never silent long enough for an idle timeout alone.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // Child of the socket, so the dripping stops when the connection goes. The 100000
            // bytes announced lie just under the 102400 byte cap, so size can't be the reason for
            // the refusal; at 20 bytes a second the body would take 5000 seconds against a
            // deadline of 600 ms.
            auto* trickle = new QTimer(socket);
            QObject::connect(trickle, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            trickle->start(50);
        } else {
            reply("404 Not Found", {}, {});
        }
    }

    // A cover followed by 4 MB of zeros, packed into a few kB: decoders stop at the cover's end, so only a
    // cap that counts what the body unpacks to refuses it. Small enough that Qt's own bomb check (from
    // 10 MB unpacked) does not decide it.
    struct Bomb {
        QByteArray deflate; // zlib-wrapped, as servers send "deflate"
        QByteArray gzip;
    };
    // Packed once on first use and kept, since both paths serve the same contents and compressing
    // 4 MB is the slow part.
    static const Bomb& bomb()
    {
        static const Bomb packed = [] {
            // The 4194304 zeros alone are about forty times the cap, while the cover in front
            // decodes normally.
            const QByteArray body = pngBytes(16, 16) + QByteArray(4 * 1024 * 1024, '\0');
            const QByteArray zlib = qCompress(body, 9).mid(4); // qCompress leads with the length
            // Lowest byte first, as gzip wants its closing fields: 0x01020304 comes out as 04 03
            // 02 01.
            auto littleEndian = [](quint32 value) {
                QByteArray out(4, '\0');
                for (int i = 0; i < 4; ++i)
                    out[i] = static_cast<char>(value >> (8 * i));
                return out;
            };
            // A lookup table for the CRC, because the body has over four million bytes.
            // dimensionBomb() goes bit by bit instead, as it has just 17 to cover.
            quint32 table[256];
            for (quint32 n = 0; n < 256; ++n) {
                // Each step shifts out the lowest bit and applies the polynomial when that bit was
                // set. Subtracting the bit from zero gives a mask of all ones or all zeros, which
                // stands in for a branch.
                quint32 c = n;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
                table[n] = c;
            }
            // Starts with all bits set and is inverted when written out below. A wrong checksum
            // could get the body refused as damaged, and the size cap would go untested.
            quint32 crc = 0xffffffffu;
            for (const char byte : body)
                crc = table[(crc ^ static_cast<quint8>(byte)) & 0xffu] ^ (crc >> 8);
            // gzip: its header, the same deflate data without zlib's two-byte head and Adler-32 tail, CRC-32
            // and length.
            const QByteArray gzip = QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + zlib.mid(2, zlib.size() - 6)
                + littleEndian(~crc) + littleEndian(static_cast<quint32>(body.size()));
            return Bomb {zlib, gzip};
        }();
        return packed;
    }

    QTcpServer server_;
};

// One row of the table below: how to make the address and what has to come of it.
struct ArtworkCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // A function rather than a string, because the server's port and the paths of temporary files
    // exist only once the test runs.
    std::function<QString(LocalHttpServer&)> artUrl;
    int expectedWidth; // 0: no artwork
    // For a refusal that other failures would look the same as: what the log line must say.
    const char* why = nullptr;
};

QString dataUrl(const QByteArray& bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// A PNG whose header claims a picture far larger than memory; the pixels are never there.
QByteArray dimensionBomb()
{
    // PNG's checksum, the same CRC-32 as in gzip, computed without a table.
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xffffffffu;
        for (const char byte : bytes) {
            crc ^= static_cast<quint8>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG stores its numbers highest byte first, the reverse of gzip's tail.
    auto bigEndian = [](quint32 value) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(value >> (24 - 8 * i));
        return out;
    };
    // Starting from a real picture keeps the signature and the chunk layout valid, so the claimed
    // size is what there is to object to.
    QByteArray png = pngBytes(1, 1);
    // IHDR's data starts at 16: width, height, then the rest of the chunk; its CRC covers type and data.
    png.replace(16, 8, bigEndian(100'000) + bigEndian(100'000));
    // 17 bytes from offset 12 are the four of the chunk's type and the 13 of its data, and the
    // checksum follows at 29. Left stale, it would let a decoder refuse the file as corrupt before
    // looking at the size. 100000 by 100000 pixels at four bytes each would need 40 GB.
    png.replace(29, 4, bigEndian(crc32(png.mid(12, 17))));
    return png;
}

QString symlinkToDeviceUrl()
{
    // Static, so the directory outlives this call: the link has to be there when the watcher opens
    // it later.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.png"));
    // The path looks like an ordinary cover, and the device shows only when the link is followed.
    // /dev/zero never ends, so reading to the end of the file would not return.
    QFile::link(QStringLiteral("/dev/zero"), path);
    return QUrl::fromLocalFile(path).toString();
}

QString sparseFileUrl()
{
    static QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("sparse.png")));
    file.open(QIODevice::WriteOnly);
    // The size is 1073741824 bytes, the number the case looks for in the log. Finding it there
    // shows that the refusal came from the file's size and not from a failed decode.
    file.resize(std::int64_t {1} << 30); // a gigabyte that takes no disk, and would take memory if read
    return QUrl::fromLocalFile(file.fileName()).toString();
}

// Opening a FIFO for reading normally blocks until someone writes, and nobody does here. The
// reader has to notice what it is without waiting.
QString fifoUrl()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.fifo"));
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    return QUrl::fromLocalFile(path).toString();
}

// The sizes and times rest on the limits set in the test body: 100 kB for a cover and 600 ms for
// an answer. Files of 200 kB are over the first. The slow chain needs three waits of 250 ms, 750
// ms together, though its three redirects are within the number allowed, so the deadline alone
// decides it.
const ArtworkCase kArtworkCases[] = {
    {"FileUrl", [](LocalHttpServer&) { return fileUrlWith(pngBytes(24, 24), QStringLiteral("file.png")); }, 24},
    // Strawberry names its covers by path as it stands, spaces unescaped.
    {"FileUrlWithUnescapedSpaces",
        [](LocalHttpServer&) {
            // toLocalFile() undoes the escaping, leaving spaces and a percent sign that starts no
            // valid escape. The address must still lead to the file.
            return QStringLiteral("file://")
                + QUrl(fileUrlWith(pngBytes(20, 20), QStringLiteral("Loopback Sessions 100% cover.png"))).toLocalFile();
        },
        20},
    {"InvalidAddressIsNamedInItsRefusal",
        [](LocalHttpServer&) { return QStringLiteral("http://exa mple.invalid/cover.png"); }, 0,
        "http://exa mple.invalid/cover.png: not a valid address"},
    {"DataUrl", [](LocalHttpServer&) { return dataUrl(pngBytes(12, 12)); }, 12},
    {"LocalHttpServer", [](LocalHttpServer& s) { return s.url(QStringLiteral("/cover.png")); }, 16},
    {"FewRedirectsAreFollowed", [](LocalHttpServer& s) { return s.url(QStringLiteral("/redirect/1")); }, 16},
    {"ThreeRedirectsAreFollowed", [](LocalHttpServer& s) { return s.url(QStringLiteral("/redirect/2")); }, 16},
    {"FourRedirectsAreRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/redirect/3")); }, 0},
    {"TooManyRedirectsAreRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/redirect/9")); }, 0},
    {"SlowRedirectChainMeetsOneDeadline", [](LocalHttpServer& s) { return s.url(QStringLiteral("/slow-redirect/2")); },
        0},
    {"RedirectToAFileIsRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/to-file")); }, 0},
    {"ServerErrorGivesNone", [](LocalHttpServer& s) { return s.url(QStringLiteral("/missing")); }, 0},
    {"AnnouncedOversizeIsRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/huge")); }, 0,
        "900000000 bytes announced"},
    {"SlowServerTimesOut", [](LocalHttpServer& s) { return s.url(QStringLiteral("/slow")); }, 0,
        "no answer within 600 ms"},
    {"OtherSchemeIsRefused", [](LocalHttpServer&) { return QStringLiteral("smb://server/share/cover.png"); }, 0},
    {"FifoIsRefusedWithoutBlocking", [](LocalHttpServer&) { return fifoUrl(); }, 0},
    {"DirectoryIsRefused", [](LocalHttpServer&) { return QUrl::fromLocalFile(QDir::tempPath()).toString(); }, 0},
    {"DeviceIsRefused", [](LocalHttpServer&) { return QStringLiteral("file:///dev/zero"); }, 0},
    {"OversizedFileIsRefused",
        [](LocalHttpServer&) { return fileUrlWith(QByteArray(200 * 1024, 'x'), QStringLiteral("big.png")); }, 0},
    {"BytesThatAreNoImage", [](LocalHttpServer&) { return fileUrlWith("not an image", QStringLiteral("junk.png")); },
        0},
    {"MalformedDataUrl", [](LocalHttpServer&) { return QStringLiteral("data:image/png;base64,@@@@"); }, 0},
    {"MissingFile", [](LocalHttpServer&) { return QStringLiteral("file:///nonexistent/cover.png"); }, 0},
    {"SymlinkToADeviceIsRefused", [](LocalHttpServer&) { return symlinkToDeviceUrl(); }, 0},
    {"SparseFileIsRefusedBeforeReading", [](LocalHttpServer&) { return sparseFileUrl(); }, 0,
        "1073741824 bytes, more than"},
    {"DimensionBombIsRefusedFromTheHeader",
        [](LocalHttpServer&) { return fileUrlWith(dimensionBomb(), QStringLiteral("bomb.png")); }, 0},
    {"TruncatedImageIsRefused",
        [](LocalHttpServer&) {
            // Half of a valid file: the header still promises 64 by 64 pixels, but the data for
            // them breaks off. A decoder that accepts partial pictures would show a torn cover.
            const QByteArray whole = pngBytes(64, 64, 0xff112233);
            return fileUrlWith(whole.left(whole.size() / 2), QStringLiteral("truncated.png"));
        },
        0},
    {"FileOnAnotherHostIsRefused", [](LocalHttpServer&) { return QStringLiteral("file://elsewhere/etc/hostname"); }, 0},
    {"OversizedDataUrlIsRefused", [](LocalHttpServer&) { return dataUrl(QByteArray(200 * 1024, 'x')); }, 0},
    {"CompressionBombIsRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/compression-bomb")); }, 0,
        "more than the 102400 bytes allowed"},
    {"GzipBombIsRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/gzip-bomb")); }, 0,
        "more than the 102400 bytes allowed"},
    {"HugeHeaderIsRefused", [](LocalHttpServer& s) { return s.url(QStringLiteral("/huge-header")); }, 0},
};

class Artwork : public LoggedPlayersFixture, public ::testing::WithParamInterface<ArtworkCase> { };

// Found by GoogleTest through the argument's namespace. Failures then show the row's name instead
// of a dump of its bytes.
void PrintTo(const ArtworkCase& row, std::ostream* out)
{
    *out << row.name;
}

// Two players carry the same address because the two proxies hand out artwork differently: iTunes
// as a list with raw bytes, Spotify as one image. Each row has to come out the same through both.
TEST_P(Artwork, ReachesBothPlayerProxiesOrIsRefused)
{
    // 102400 bytes, the figure the two bomb cases expect in the log. The options have to be set
    // before startWatcher() to count.
    options.artwork.maxBytes = 100 * 1024;
    options.artwork.timeoutMs = 600;
    // Longer than the 600 ms deadline, so a refused download has settled before the watcher would
    // give up waiting and post without it.
    options.artworkWaitMs = 2000;
    LocalHttpServer server;
    // Creates the row's file if it needs one, and needs the server to be listening already for its
    // port.
    const QString artUrl = GetParam().artUrl(server);
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), artUrl));
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.spotify"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), artUrl));
    startWatcher();

    ASSERT_EQ(posts.size(), 2u) << "posted once each, after the artwork settled";
    const auto iTunesArtworks = proxy("com.apple.iTunes").currentTrack().artworks();
    const platform::Image spotifyArtwork = proxy("com.spotify.client").currentTrack().artwork();
    if (GetParam().expectedWidth == 0) {
        EXPECT_TRUE(iTunesArtworks.empty());
        EXPECT_FALSE(spotifyArtwork);
        // An empty result looks the same whichever check refused the cover, so rows with a reason
        // also have to find it in the log.
        if (GetParam().why) {
            EXPECT_GE(log->count(GetParam().why), 1) << log->text();
        }
        return;
    }
    ASSERT_EQ(iTunesArtworks.size(), 1u);
    // Made from the raw bytes, the way the display does it, and compared further down with the
    // image the proxy already holds.
    const platform::Image fromBytes = platform::Image::initWithData(iTunesArtworks[0].rawData());
    EXPECT_EQ(fromBytes.pixelsWide(), GetParam().expectedWidth);
    EXPECT_EQ(spotifyArtwork.pixelsWide(), GetParam().expectedWidth);
    // The display makes its image from the bytes: that is the picture decoded when it was fetched, not a
    // second decode of every cover.
    EXPECT_TRUE(fromBytes == proxy("com.apple.iTunes").currentTrack().artwork()) << "the cover was decoded again";
}

// Names each test after its row, so a single case can be picked with a filter and stays the same
// when rows are added.
INSTANTIATE_TEST_SUITE_P(FromArtUrl, Artwork, ::testing::ValuesIn(kArtworkCases),
    [](const auto& row) { return std::string(row.param.name); });

// The worker's queue while both its threads are busy: what each requester asked for last is decoded, what
// one requester asked for before that is skipped.
TEST(ArtworkWorkerQueue, KeepsEachRequestersNewestCover)
{
    platform::mpris::ArtworkWorker worker;
    // Guards open and reading, which the worker's threads and this one share.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int reading = 0;
    // Makes a read that reports itself and then blocks until open is set, which holds a worker
    // thread for as long as the test likes. The bytes are copied into it, as the argument is gone
    // by the time it runs.
    const auto heldRead = [&](QByteArray bytes) {
        return [&, bytes] {
            std::unique_lock lock(mutex);
            ++reading;
            // The condition is checked again after each wake-up, so a stray one doesn't release
            // the thread. Reads that start after the release find open already true and go
            // straight on.
            opened.wait(lock, [&] { return open; });
            return platform::mpris::ArtworkWorker::Bytes {bytes, {}, {}};
        };
    };
    std::map<std::string, std::string> outcome;
    // Records the width of the decoded image, which tells the covers apart, or "skipped" when the
    // result has no artwork. The callback comes for skipped requests too, so each start() leaves
    // an entry.
    const auto note = [&](std::string name) {
        return [&outcome, name](platform::mpris::ArtworkWorker::Result result) {
            outcome[name] = result.artwork ? std::to_string(result.artwork->image.pixelsWide()) : "skipped";
        };
    };
    // Only the addresses of these matter: the worker takes the last argument as the requester's
    // identity.
    int busyA = 0;
    int busyB = 0;
    worker.start(heldRead(pngBytes(1, 1)), note("busy a"), &busyA);
    worker.start(heldRead(pngBytes(2, 2)), note("busy b"), &busyB);
    // Both threads must be held before more is queued. Otherwise one of the requests below might
    // start at once and never be open to skipping.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(mutex);
        return reading == 2;
    })) << "both threads reading";
    // Four players at once, each its own cover; one of them changes its cover twice more meanwhile.
    int players[4] = {};
    for (int player = 0; player < 4; ++player)
        worker.start(heldRead(pngBytes(10 + player, 10)), note("player " + std::to_string(player)), &players[player]);
    // The same address as player 0's first request, so this replaces it in the queue and is itself
    // replaced by the next. The widths 10 and 20 must not turn up, while 30 must.
    worker.start(heldRead(pngBytes(20, 20)), note("player 0 again"), &players[0]);
    worker.start(heldRead(pngBytes(30, 30)), note("player 0 once more"), &players[0]);
    {
        // The flag is set under the lock, so a thread can't check it, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex);
        open = true;
    }
    opened.notify_all();
    // Two busy reads, four players and two changes of cover make eight outcomes, skipped ones
    // included.
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.size() == 8; })) << outcome.size();

    // Players 1 to 3 keep their covers although player 0 asked later: a newer request pushes out
    // its own requester's older one, not a neighbour's.
    const std::map<std::string, std::string> expected {{"busy a", "1"}, {"busy b", "2"}, {"player 0", "skipped"},
        {"player 0 again", "skipped"}, {"player 0 once more", "30"}, {"player 1", "11"}, {"player 2", "12"},
        {"player 3", "13"}};
    EXPECT_EQ(outcome, expected);
}

using ArtworkRefusals = LoggedPlayersFixture;

TEST_F(ArtworkRefusals, NameTheAddressWithoutItsTokenOrPassword)
{
    options.artwork.timeoutMs = 600;
    options.artworkWaitMs = 2000;
    LocalHttpServer server;
    // A media server's cover address: its token in the query, credentials before the host.
    const auto withSecrets = [&](const char* path) {
        return server.url(QString::fromLatin1(path))
                   .replace(QStringLiteral("http://"), QStringLiteral("http://listener:hunter2@"))
            + QStringLiteral("?api_key=0123secret4567#frag");
    };
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), withSecrets("/missing")));
    // A second way to fail: one address ends in a 404, the other in a forbidden redirect, and each
    // refusal writes its own log line.
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.jellyfin"),
        playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two"), withSecrets("/to-file")));
    startWatcher();
    // Both refusals have to be in the log first. The counts of zero below would otherwise hold
    // just because nothing had been written yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->count("artwork http://127.0.0.1") >= 2; })) << log->text();

    // The path stays readable for whoever looks into the problem, and an ellipsis takes the place
    // of the query.
    EXPECT_GE(log->count("/missing?…"), 1) << log->text();
    EXPECT_GE(log->count("/to-file?…"), 1) << log->text();
    EXPECT_EQ(log->count("secret"), 0) << log->text();
    EXPECT_EQ(log->count("hunter2"), 0) << log->text();
    EXPECT_EQ(log->count("listener"), 0) << log->text();
}

using ArtworkOfTracks = PlayersFixture;

TEST_F(ArtworkOfTracks, TrackWithoutArtUrlNeverShowsThePreviousTracksArtwork)
{
    FakeMprisPlayer& vlc = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        playingTrack(
            QStringLiteral("/t/1"), QStringLiteral("One"), fileUrlWith(pngBytes(8, 8), QStringLiteral("one.png"))));
    startWatcher();
    // A cover must be showing at first, or its absence later would prove nothing.
    ASSERT_EQ(proxy("com.apple.iTunes").currentTrack().artworks().size(), 1u);

    for (const QString& artUrl : {QString(), QStringLiteral("")}) {
        QVariantMap metadata
            = playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two")).value(QStringLiteral("Metadata")).toMap();
        // The null entry leaves mpris:artUrl out of the metadata altogether, the other one puts
        // the key in.
        if (!artUrl.isNull())
            metadata[QStringLiteral("mpris:artUrl")] = artUrl;
        vlc.change({{QStringLiteral("Metadata"), metadata}});
        settle();
        // Confirms that the new track has arrived, so the missing artwork belongs to it and not to
        // a moment before the change.
        EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
        EXPECT_TRUE(proxy("com.apple.iTunes").currentTrack().artworks().empty());
        EXPECT_FALSE(proxy("com.apple.iTunes").currentTrack().artwork());
    }
}

TEST_F(ArtworkOfTracks, AreReadAndDecodedOffTheGuiThread)
{
    // The backends are installed for the whole process, so the old set is kept and put back at the
    // end. The checks in between are expectations, which carry on after a failure and so still
    // reach that line.
    const platform::Backends saved = platform::installedBackends();
    platform::Backends backends = saved;
    const auto decoder = std::make_shared<ThreadNotingDecoder>();
    // Replaced before startWatcher(), so the first decode already goes through the noting one.
    backends.imageDecoder = decoder;
    platform::installBackends(backends);
    LocalHttpServer server;
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(12, 12).toBase64());
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        playingTrack(
            QStringLiteral("/t/1"), QStringLiteral("One"), fileUrlWith(pngBytes(8, 8), QStringLiteral("off.png"))));
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.spotify"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), data));
    addPlayer(QStringLiteral("org.mpris.MediaPlayer2.mpv"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), server.url(QStringLiteral("/cover.png"))));
    startWatcher();
    // One entry per decode, three for three sources. A fourth would mean a cover was decoded
    // twice. The pointers are compared, not followed, so it doesn't matter whether the threads
    // still run.
    const std::vector<QThread*> threads = decoder->threads();
    EXPECT_EQ(threads.size(), 3u) << "a file, a data: URL and a server's cover";
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(proxy("com.spotify.client").currentTrack().artwork().pixelsWide(), 12);
    platform::installBackends(saved);
}

TEST_F(ArtworkOfTracks, DataUrlLongerThanACoverTakesIsDroppedBeforeItIsRead)
{
    // A picture (decoders ignore what follows its end) in a data: URL of over 4 MB.
    const auto dataUrl = [](int padding) {
        return QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1((pngBytes(16, 16) + QByteArray(padding, '\0')).toBase64());
    };
    FakeMprisPlayer& vlc = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), dataUrl(2 * 1024 * 1024)));
    startWatcher();
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().artwork().pixelsWide(), 16) << "a large cover still shows";
    // The picture inside is the same as before, so the length of the address is what makes the
    // difference.
    vlc.change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two"), dataUrl(3200 * 1024)));
    settle();
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_FALSE(proxy("com.apple.iTunes").currentTrack().artwork());
}

TEST_F(ArtworkOfTracks, SameUrlForAnotherTrackComesFromTheCache)
{
    LocalHttpServer server;
    const QString url = server.url(QStringLiteral("/cover.png"));
    FakeMprisPlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), url));
    startWatcher();
    // Another track id and title with the same address, so the watcher has a change to handle but
    // nothing new to fetch.
    vlc.change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two"), url));
    settle();
    EXPECT_EQ(lastUserInfo().at("Name"), text("Two"));
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().artwork().pixelsWide(), 16);
    // The second cover was shown without a second request.
    EXPECT_EQ(server.requests, 1);
}

TEST_F(ArtworkOfTracks, OnePathRewrittenForEveryTrackIsReadAgain)
{
    // Several players write every cover to the same file.
    const QString url = fileUrlWith(pngBytes(8, 8), QStringLiteral("current.png"));
    FakeMprisPlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), url));
    startWatcher();
    // vlc is the one player here, so Spotify's proxy has no cover to show.
    ASSERT_EQ(proxy("com.spotify.client").currentTrack().artwork().pixelsWide(), 0);
    ASSERT_EQ(
        platform::Image::initWithData(proxy("com.apple.iTunes").currentTrack().artworks().at(0).rawData()).pixelsWide(),
        8);

    // Writes a new picture under the old name. The address stays the same and the returned one
    // isn't needed.
    fileUrlWith(pngBytes(20, 20), QStringLiteral("current.png"));
    vlc.change(playingTrack(QStringLiteral("/t/2"), QStringLiteral("Two"), url));
    settle();
    ASSERT_EQ(proxy("com.apple.iTunes").currentTrack().artworks().size(), 1u);
    // 8 would mean the cover was kept by its address alone, which the test above wants for a
    // server but which is wrong for a file that has changed.
    EXPECT_EQ(
        platform::Image::initWithData(proxy("com.apple.iTunes").currentTrack().artworks()[0].rawData()).pixelsWide(),
        20);
}

TEST_F(ArtworkOfTracks, ArtworkLaterThanTheWaitIsPostedAgain)
{
    // The wait is far shorter than the download may take, so the track is posted without its cover
    // while the fetch goes on.
    options.artworkWaitMs = 50;
    options.artwork.timeoutMs = 5000;
    // A server that answers only when the test says so.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket* held = nullptr;
    // Keeps the connection and writes nothing, which leaves the download hanging until the test
    // answers.
    QObject::connect(&server, &QTcpServer::newConnection, [&] { held = server.nextPendingConnection(); });
    const QString url = QStringLiteral("http://127.0.0.1:%1/late.png").arg(server.serverPort());

    addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One"), url));
    watcher = std::make_unique<platform::mpris::MprisWatcher>(QDBusConnection::sessionBus(), center, options);
    scripting = watcher->playerScripting();
    // The post and the connection may come in either order, and held is dereferenced below, so
    // both are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 1 && held; }));
    EXPECT_TRUE(proxy("com.apple.iTunes").currentTrack().artworks().empty()) << "posted without it after the wait";

    const QByteArray body = pngBytes(10, 10);
    held->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body);
    held->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 2; }));
    // The second post repeats the details unchanged. It tells the display to ask again, and the
    // cover is then there.
    EXPECT_EQ(posts[1].userInfo, posts[0].userInfo);
    EXPECT_EQ(proxy("com.apple.iTunes").currentTrack().artworks().size(), 1u);
}

TEST_F(ArtworkOfTracks, TracksChangingFasterThanTheWaitStillReachTheDisplay)
{
    options.artworkWaitMs = 150;
    FakeMprisPlayer& vlc = addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/0"), QStringLiteral("Track 0")));
    startWatcher();
    // The first track's post, taken off the count further down.
    ASSERT_EQ(posts.size(), 1u);

    // A new track without artwork every 100 ms: each is current for less than the wait.
    int sent = 0;
    QTimer changes;
    // Shorter than the 150 ms wait: if each change restarted the wait, it would never run out
    // while the tracks keep coming.
    changes.setInterval(100);
    QObject::connect(&changes, &QTimer::timeout, [&] {
        ++sent;
        vlc.change(playingTrack(QStringLiteral("/t/%1").arg(sent), QStringLiteral("Track %1").arg(sent)));
    });
    changes.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent >= 20; }, 10000));
    changes.stop();
    // Taken before settle(), which lets the last track be posted as well and would hide that
    // nothing was shown during the burst.
    const std::size_t postedDuringTheChanges = posts.size() - 1;
    settle();

    // The wait runs from the first change of a burst: a track current for the wait is shown.
    EXPECT_GE(postedDuringTheChanges, 5u);
    EXPECT_EQ(lastUserInfo().at("Name"), text("Track 20"));
}

} // namespace
} // namespace players_test
