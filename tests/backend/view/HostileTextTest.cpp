// Track text that a stranger controls (a browser tab's title, an internet radio's now-playing line) run
// through the real view with the default composition, in every text input and on the stream path.

#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/qt/QuickCompositionView.h"

#include "FifoWatch.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

using platform::qt::QuickCompositionView;

namespace {

// A TCP port on 127.0.0.1 that counts who connects; it never answers, so nothing it is asked for loads.
class CountingServer {
public:
    CountingServer()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listening_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(socket_, 64) == 0
            && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin_port);
    }
    ~CountingServer()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }

    // The connections made so far: the kernel completes them whether or not they were accepted.
    int connections()
    {
        for (int accepted; (accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(accepted);
            ++connections_;
        }
        return connections_;
    }

private:
    int socket_ = -1;
    bool listening_ = false;
    int port_ = 0;
    int connections_ = 0;
};

// Image.status as QML spells it.
constexpr int kImageLoading = 2;
constexpr int kImageError = 3;

struct HostileInput {
    const char* name;
    const char* key; // where the hostile text goes
    bool stream; // a radio stream: no duration, the stream title in Song and the station in Album
};

void PrintTo(const HostileInput& row, std::ostream* out)
{
    *out << row.name;
}

class HostileTextTest : public ::testing::TestWithParam<HostileInput> {
protected:
    void SetUp() override
    {
        platform::installBackends({.log = log});
        view = QuickCompositionView::create({0, 0, 960, 540});
        window->resize(960, 540);
        view->quickItem()->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(view->loadCompositionFromFile(std::string(RAVEZAVO_DEFAULT_COMPOSITION))) << logText();
        view->startRendering();
    }

    void TearDown() override
    {
        view.reset();
        window.reset();
        platform::installBackends({});
    }

    // Sets the track as the system does, with `text` in the row's input, and draws it, so that every text
    // item has laid it out.
    void show(const std::string& text)
    {
        const HostileInput& row = GetParam();
        ASSERT_TRUE(view->setValueForInputKey(std::int64_t(row.stream ? 0 : 215), "Duration"));
        ASSERT_TRUE(view->setValueForInputKey(true, "State"));
        if (row.stream) {
            ASSERT_TRUE(view->setValueForInputKey(std::string("Live"), "Song"));
            ASSERT_TRUE(view->setValueForInputKey(std::string("Radio Station"), "Album"));
        }
        ASSERT_TRUE(view->setValueForInputKey(text, row.key));
        // The composition takes a track after a burst of sets (a deferred call), then lays it out and fits it.
        for (int frame = 0; frame < 3; ++frame) {
            QCoreApplication::processEvents();
            window->grabWindow();
        }
    }

    QString shownInput(const char* key) const
    {
        auto* inputs = qvariant_cast<QQmlPropertyMap*>(
            qmlContext(view->compositionItem())->contextProperty(QStringLiteral("inputs")));
        return inputs ? inputs->value(QString::fromLatin1(key)).toString() : QString();
    }

    std::string logText() const { return log->text(); }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    std::shared_ptr<QuickCompositionView> view;
};

TEST_P(HostileTextTest, AnImageUrlInTrackTextFetchesNothing)
{
    CountingServer server;
    ASSERT_TRUE(server.listening());
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    show(QStringLiteral("<img src=\"%1x.png\">Title").arg(base).toStdString());

    // The barrier: an image that the composition's engine is asked for after the text was laid out. Its
    // loader is the one the text's image went to, in order, so once it has given up, so has the text's.
    QQmlComponent probeComponent(qmlEngine(view->compositionItem()));
    probeComponent.setData(
        QStringLiteral("import QtQuick\nImage { source: \"%1probe.png\" }\n").arg(base).toUtf8(), QUrl());
    std::unique_ptr<QObject> probe(probeComponent.create());
    ASSERT_TRUE(probe) << probeComponent.errorString().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe->property("status").toInt() != kImageLoading; }, 10'000))
        << "the probe image still loads after 10 s";
    EXPECT_EQ(probe->property("status").toInt(), kImageError);

    EXPECT_EQ(server.connections(), 0) << "the display fetched a URL from a track's text";
    QCoreApplication::processEvents(); // the refusal's log line is written on the GUI thread
    EXPECT_NE(logText().find("refused to fetch " + base.toStdString() + "probe.png"), std::string::npos) << logText();
}

TEST_P(HostileTextTest, ALongRichBodyReachesTheCompositionCapped)
{
    std::string body = "<b>";
    while (body.size() < 1'000'000)
        body += "<i>many</i> <u>words</u> <br>";
    show(body);
    const QString shown = shownInput(GetParam().key);
    EXPECT_GT(shown.size(), 1000);
    EXPECT_LE(shown.size(), 10'000) << "a text input took a megabyte into the composition";
    EXPECT_TRUE(QString::fromStdString(body).startsWith(shown));
}

// Rich text would have the text layout itself read a file it names, on the GUI thread, which no URL check of
// the view sees: the composition must show player text as plain text.
TEST_P(HostileTextTest, AFileImageInTrackTextDoesNotBlockTheDisplay)
{
    QTemporaryDir folder;
    viewtests::FifoWatch fifo(folder.filePath(QStringLiteral("fifo")).toStdString(), std::chrono::seconds(1));
    ASSERT_TRUE(fifo.created());
    show("<img src=\"file://" + fifo.path() + "\">Title");
    EXPECT_FALSE(fifo.hadToUnblock()) << "laying out a track's text waited in open() on a FIFO";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileTextTest,
    ::testing::Values(HostileInput {"song", "Song", false}, HostileInput {"artist", "Artist", false},
        HostileInput {"album", "Album", false}, HostileInput {"stream_title", "Song", true},
        HostileInput {"station", "Album", true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
