// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QuickCompositionView.h"

#include "FifoWatch.h"
#include "TestImages.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using platform::InputValue;
using platform::qt::QuickCompositionView;

namespace {

// RAVEZAVO_VIEW_TEST_DATA is a string macro from the build that holds the folder of the test
// documents.
std::string fixture(const char* name)
{
    return std::string(RAVEZAVO_VIEW_TEST_DATA) + "/" + name;
}

// Keeps every notification it gets, so tests can check the number, order and content of the calls.
// With throwing set it also plays an observer that fails.
class RecordingObserver final : public platform::KeyValueObserver {
public:
    struct Call {
        std::string keyPath;
        platform::Value newValue;
        // Kept only to compare the address, never to be dereferenced.
        const void* object;
        void* context;
    };
    void observeValueForKeyPath(
        const std::string& keyPath, const void* object, const platform::KeyValueChange& change, void* context) override
    {
        // The call is recorded before the throw, so a failing observer still shows that it was
        // reached.
        calls.push_back({keyPath, change.newValue, object, context});
        if (throwing)
            throw std::runtime_error("observer failed");
    }
    std::vector<Call> calls;
    bool throwing = false;
};

// Gives each test a fresh 64 by 48 view and a log of its own. Tests set inputs through the view
// and read back what arrived through the properties of the document's root item, so a composition
// must be loaded before documentProperty is used.
class CompositionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording log is in place before the view is created, so what the view logs can be
        // read from logText().
        platform::installBackends({.log = log});
        view = QuickCompositionView::create({0, 0, 64, 48});
    }
    void TearDown() override
    {
        // The view goes first, while the backends it was made with are still installed.
        view.reset();
        platform::installBackends({});
    }

    void load(const char* name) { ASSERT_TRUE(view->loadCompositionFromFile(fixture(name))) << logText(); }

    // An input that is undefined in the document comes back as an invalid QVariant, which is how
    // tests tell unset from empty.
    QVariant documentProperty(const char* name) const { return view->compositionItem()->property(name); }

    std::string logText() const { return log->text(); }

    platform::Image picture(const QImage& image) const
    {
        // The picture is encoded as PNG and decoded again, so the view gets an image made by the
        // real decoder.
        return platform::qt::QtImageDecoder().imageWithData(viewtests::encoded(image, "PNG"));
    }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    std::shared_ptr<QuickCompositionView> view;
};

TEST_F(CompositionViewTest, BeforeAnySetEveryInputIsUndefined)
{
    load("inputs.qtz");
    // "types" lists the kinds of five inputs in a fixed order: song, duration, position, playing,
    // artwork.
    EXPECT_EQ(documentProperty("types").toString(), "undefined,undefined,undefined,undefined,undefined");
}

TEST_F(CompositionViewTest, InputsReachTheDocumentAsTheirKinds)
{
    load("inputs.qtz");
    EXPECT_TRUE(view->setValueForInputKey(std::string("Ünïcødé ♫ 東京"), "Song"));
    EXPECT_TRUE(view->setValueForInputKey(std::int64_t(215), "Duration"));
    EXPECT_TRUE(view->setValueForInputKey(std::int64_t(83), "Position"));
    EXPECT_TRUE(view->setValueForInputKey(true, "State"));
    EXPECT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(4, 4)), "Artwork"));

    EXPECT_EQ(documentProperty("types").toString(), "string,number,number,boolean,string");
    EXPECT_EQ(documentProperty("song").toString(), QString::fromUtf8("Ünïcødé ♫ 東京"));
    EXPECT_EQ(documentProperty("duration").toInt(), 215);
    EXPECT_EQ(documentProperty("position").toInt(), 83);
    EXPECT_EQ(documentProperty("playing").toBool(), true);
    EXPECT_TRUE(documentProperty("artwork").toString().startsWith("image://ravezavo/"));
}

TEST_F(CompositionViewTest, AnInputHoldsItsLastValue)
{
    load("inputs.qtz");
    ASSERT_TRUE(view->setValueForInputKey(std::string("first"), "Song"));
    ASSERT_TRUE(view->setValueForInputKey(std::string("second"), "Song"));
    ASSERT_TRUE(view->setValueForInputKey(std::string("The Artist"), "Artist"));
    ASSERT_TRUE(view->setValueForInputKey(std::int64_t(1), "Position"));
    // Refused values and keys, and a document that assigns to an input, leave every input as it was.
    EXPECT_FALSE(view->setValueForInputKey(std::int64_t(7), "Song"));
    // Position already holds 1, so a refused text that still got through would show in the check
    // at the end.
    EXPECT_FALSE(view->setValueForInputKey(std::string("soon"), "Position"));
    EXPECT_FALSE(view->setValueForInputKey(picture(viewtests::quarters(2, 2)), "Album"));
    EXPECT_FALSE(view->setValueForInputKey(1.5, "Position")) << "a real is no whole number";
    // A list is refused where a text belongs, even with a single element.
    EXPECT_FALSE(view->setValueForInputKey(std::vector<double> {0.5}, "Song"));
    // hijackSong is a function of the test document, called by name through the meta-object
    // system. It assigns to the song from inside, and "second" must still be there afterwards.
    QMetaObject::invokeMethod(view->compositionItem(), "hijackSong");

    EXPECT_EQ(documentProperty("song").toString(), "second");
    EXPECT_EQ(documentProperty("artist").toString(), "The Artist");
    EXPECT_EQ(documentProperty("position").toInt(), 1);
    // Album was only ever offered a picture, which it refuses, so it is still undefined rather
    // than an empty text.
    EXPECT_FALSE(documentProperty("album").isValid());
}

TEST_F(CompositionViewTest, RealsAndListsOfRealsReachTheInputsOfTheirKind)
{
    load("inputs.qtz");
    EXPECT_TRUE(view->setValueForInputKey(0.25, "Level"));
    EXPECT_TRUE(view->setValueForInputKey(std::vector<double> {0.5, 1.0}, "Spectrum"));
    // Whole numbers are not widened to reals: 3 is refused, and Level keeps the 0.25 from above.
    EXPECT_FALSE(view->setValueForInputKey(std::int64_t(3), "Level")) << "a real input takes reals";
    EXPECT_FALSE(view->setValueForInputKey(0.5, "Spectrum"));
    EXPECT_FALSE(view->setValueForInputKey(std::vector<double> {1.0}, "Level"));
    EXPECT_DOUBLE_EQ(documentProperty("level").toDouble(), 0.25);
    const QVariantList bands = documentProperty("spectrum").toList();
    ASSERT_EQ(bands.size(), 2);
    EXPECT_DOUBLE_EQ(bands[1].toDouble(), 1.0);
}

TEST_F(CompositionViewTest, AnUnknownKeyIsAnsweredFalseWithoutHarm)
{
    load("inputs.qtz");
    ASSERT_TRUE(view->setValueForInputKey(std::string("kept"), "Song"));
    // Apart from "Nope" and the empty key, these are near misses: "song" and "types" are
    // properties of the document, "Count" is an output, and "patch.Count.value" is the key path
    // observers use. None of them may work as an input key.
    for (const char* key : {"Nope", "song", "", "patch.Count.value", "Count", "types"})
        EXPECT_FALSE(view->setValueForInputKey(std::string("x"), key)) << key;
    EXPECT_EQ(documentProperty("song").toString(), "kept");
    // Only the first entry has left undefined, so none of the refused keys set another of these
    // inputs by accident.
    EXPECT_EQ(documentProperty("types").toString(), "string,undefined,undefined,undefined,undefined");
}

TEST_F(CompositionViewTest, AbsentValuesClearInputs)
{
    load("inputs.qtz");
    ASSERT_TRUE(view->setValueForInputKey(std::string("a song"), "Song"));
    ASSERT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(2, 2)), "Artwork"));
    // Clearing differs by kind: an absent text makes the input undefined, while a null image
    // leaves an empty URL. The two checks below therefore ask different questions.
    EXPECT_TRUE(view->setValueForInputKey(std::monostate {}, "Song"));
    EXPECT_TRUE(view->setValueForInputKey(platform::Image(), "Artwork"));
    EXPECT_FALSE(documentProperty("song").isValid());
    EXPECT_EQ(documentProperty("artwork").toString(), "");
}

TEST_F(CompositionViewTest, TheArtworkUrlChangesWithEverySet)
{
    load("inputs.qtz");
    const auto image = picture(viewtests::quarters(2, 2));
    ASSERT_TRUE(view->setValueForInputKey(image, "Artwork"));
    const QString first = documentProperty("artwork").toString();
    // The same image is set twice on purpose. A QML property given an equal URL reports no change,
    // so the picture would not be fetched again unless every set made a new URL.
    ASSERT_TRUE(view->setValueForInputKey(image, "Artwork"));
    EXPECT_NE(documentProperty("artwork").toString(), first);
}

TEST_F(CompositionViewTest, ChangesOfCountReachTheObserversOfItsKeyPath)
{
    load("inputs.qtz");
    const auto observer = std::make_shared<RecordingObserver>();
    const auto other = std::make_shared<RecordingObserver>();
    // Only the address of this variable matters: it must come back unchanged with each call.
    int context = 0;
    view->addObserverForKeyPath(observer, "patch.Count.value", platform::kKeyValueObservingOptionNew, &context);
    view->addObserverForKeyPath(other, "patch.Other.value", platform::kKeyValueObservingOptionNew, nullptr);
    // Count can be read before any input is set, and starts at 0.
    EXPECT_EQ(platform::intValue(view->valueForOutputKey("Count")), 0);

    ASSERT_TRUE(view->setValueForInputKey(std::string("one"), "Song")); // the document counts it
    ASSERT_TRUE(view->setValueForInputKey(std::string("two"), "Song"));
    // Count is already 2 after the two songs, so assigning 2 again changes nothing. That is why
    // two calls are expected below and not three.
    QMetaObject::invokeMethod(view->compositionItem(), "assignCount", Q_ARG(QVariant, QVariant(2))); // no change

    ASSERT_EQ(observer->calls.size(), 2u);
    EXPECT_EQ(observer->calls[0].keyPath, "patch.Count.value");
    EXPECT_EQ(observer->calls[0].newValue, platform::Value(std::int64_t(1)));
    EXPECT_EQ(observer->calls[1].newValue, platform::Value(std::int64_t(2)));
    // The object arrives as a plain void pointer, so the address must be that of the
    // CompositionView base. The cast makes the comparison right even where a base class sits at
    // another address than the whole object.
    EXPECT_EQ(observer->calls[1].object, static_cast<const platform::CompositionView*>(view.get()));
    EXPECT_EQ(observer->calls[1].context, &context);
    EXPECT_EQ(platform::intValue(view->valueForOutputKey("Count")), 2);
    EXPECT_TRUE(other->calls.empty());
    // An output that has no value reads as an empty Value, not as 0.
    EXPECT_EQ(view->valueForOutputKey("Other"), platform::Value());
}

TEST_F(CompositionViewTest, AFailingOrVanishedObserverDoesNotStopTheView)
{
    load("inputs.qtz");
    const auto throwing = std::make_shared<RecordingObserver>();
    throwing->throwing = true;
    auto vanishing = std::make_shared<RecordingObserver>();
    const auto last = std::make_shared<RecordingObserver>();
    view->addObserverForKeyPath(throwing, "patch.Count.value", platform::kKeyValueObservingOptionNew, nullptr);
    view->addObserverForKeyPath(vanishing, "patch.Count.value", platform::kKeyValueObservingOptionNew, nullptr);
    view->addObserverForKeyPath(last, "patch.Count.value", platform::kKeyValueObservingOptionNew, nullptr);
    // The test gives up its reference after registering, so the notification meets a vanished
    // observer between a throwing one and a working one. The last observer shows that neither of
    // them ends the round.
    vanishing.reset();

    ASSERT_TRUE(view->setValueForInputKey(std::string("one"), "Song"));
    EXPECT_EQ(throwing->calls.size(), 1u);
    EXPECT_EQ(last->calls.size(), 1u);
    EXPECT_NE(logText().find("observer failed"), std::string::npos) << logText();
}

// One row of the table below: what to load and what the log must say about it. An absent path
// stands for a load without any file, which fails too but logs no reason that is checked.
struct FailedLoadCase {
    const char* name;
    std::optional<std::string> path;
    const char* logged; // a part of the log line that says why; nullptr: nothing to say
};

// Test names say which row failed, not its bytes.
void PrintTo(const FailedLoadCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the view fixture with the row under test, so every row starts with a new view and an empty
// log.
class FailedLoadTest : public CompositionViewTest, public ::testing::WithParamInterface<FailedLoadCase> { };

TEST_P(FailedLoadTest, IsAFailedLoadThatSaysWhy)
{
    EXPECT_FALSE(view->loadCompositionFromFile(GetParam().path));
    // A failed load must leave nothing half made behind: there is no root item, and inputs are
    // refused.
    EXPECT_EQ(view->compositionItem(), nullptr);
    EXPECT_FALSE(view->setValueForInputKey(std::string("x"), "Song"));
    if (GetParam().logged) {
        EXPECT_NE(logText().find(GetParam().logged), std::string::npos) << logText();
    }
}

INSTANTIATE_TEST_SUITE_P(Compositions, FailedLoadTest,
    ::testing::Values(FailedLoadCase {"does_not_compile", fixture("does-not-compile.qtz"), "does-not-compile.qtz:6"},
        FailedLoadCase {"unknown_module", fixture("unknown-module.qtz"), "NoSuchModule"},
        FailedLoadCase {"root_is_no_item", fixture("not-an-item.qtz"), "no Item"},
        FailedLoadCase {"missing_file", fixture("missing.qtz"), "no such file"},
        FailedLoadCase {"a_folder", std::string(RAVEZAVO_VIEW_TEST_DATA), "not a regular file"},
        FailedLoadCase {"no_path", std::nullopt, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CompositionViewTest, AFifoInPlaceOfTheCompositionFailsWithoutBlocking)
{
    QTemporaryDir folder;
    // Opening a FIFO for reading normally waits until something opens it for writing. The watch
    // reports whether it had to end such a wait, so a load that blocks becomes a failed check
    // instead of a hanging test.
    viewtests::FifoWatch fifo(folder.filePath(QStringLiteral("ravezavo.qtz")).toStdString());
    ASSERT_TRUE(fifo.created());
    EXPECT_FALSE(view->loadCompositionFromFile(fifo.path()));
    EXPECT_FALSE(fifo.hadToUnblock()) << "the load waited in open() for a writer";
    EXPECT_NE(logText().find(fifo.path() + ": is not a regular file"), std::string::npos) << logText();
}

TEST_F(CompositionViewTest, AFailedLoadAfterAGoodOneLeavesNoComposition)
{
    load("inputs.qtz");
    // Unlike reloadComposition, a load that fails also drops the composition that was there. The
    // view stays usable, and the next good load takes inputs again.
    EXPECT_FALSE(view->loadCompositionFromFile(fixture("does-not-compile.qtz")));
    EXPECT_EQ(view->compositionItem(), nullptr);
    EXPECT_FALSE(view->setValueForInputKey(std::string("x"), "Song"));
    load("inputs.qtz");
    EXPECT_TRUE(view->setValueForInputKey(std::string("x"), "Song"));
}

TEST_F(CompositionViewTest, WarningsWhileRunningGoToTheLog)
{
    load("warns.qtz");
    // The document loads without error, so the file name and line in the log come from a warning
    // and not from a failed load.
    EXPECT_NE(logText().find("warns.qtz:5"), std::string::npos) << logText();
}

TEST_F(CompositionViewTest, TheCompositionFillsTheViewAndFollowsItsSize)
{
    load("inputs.qtz");
    EXPECT_EQ(view->compositionItem()->size(), QSizeF(64, 48));
    // The first size, 64 by 48, comes from the frame given to create(). Resizing the view's own
    // item has to reach both the composition and frame().
    view->quickItem()->setSize({300, 200});
    EXPECT_EQ(view->compositionItem()->size(), QSizeF(300, 200));
    EXPECT_EQ(view->frame(), (platform::Rect {0, 0, 300, 200}));
}

// The view drawn in an offscreen window with the software renderer, as the display draws it.
class RenderedViewTest : public CompositionViewTest {
protected:
    void SetUp() override
    {
        CompositionViewTest::SetUp();
        // White is the sign that the view drew nothing, as the test composition has a black
        // background.
        window->setColor(Qt::white);
        window->resize(64, 48);
        // An item is only drawn once it belongs to a window's item tree. The window has the size
        // of the view, so window pixels and view coordinates are the same.
        view->quickItem()->setParentItem(window->contentItem());
        window->show();
    }

    void TearDown() override
    {
        // The display's order: the view goes while its window is still there.
        view.reset();
        // The base TearDown resets the view once more, which does nothing to a pointer that is
        // already null.
        window.reset();
        CompositionViewTest::TearDown();
    }

    QImage grab()
    {
        // Pending events are handled first, so that changes still waiting in the queue are in the
        // picture.
        QCoreApplication::processEvents();
        // RGB32 has no transparency, so pixelColor() gives opaque colours that compare equal to
        // the Qt constants.
        return window->grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
};

TEST_F(RenderedViewTest, NothingShowsUntilRenderingStarts)
{
    load("artwork.qtz");
    EXPECT_FALSE(view->isRendering());
    // (32, 24) is the middle of the 64 by 48 window.
    EXPECT_EQ(grab().pixelColor(32, 24), QColor(Qt::white));
    EXPECT_TRUE(view->startRendering());
    EXPECT_TRUE(view->isRendering());
    EXPECT_EQ(grab().pixelColor(32, 24), QColor(Qt::black));
}

TEST_F(RenderedViewTest, AnImageInputShows)
{
    load("artwork.qtz");
    view->startRendering();
    ASSERT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(64, 48)), "Artwork"));
    const QImage shown = grab();
    ASSERT_EQ(shown.size(), QSize(64, 48));
    // The picture is as large as the view, so its quarters meet at (32, 24). Each of the four
    // points lies well inside one quarter, away from edges where scaling could mix colours.
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(50, 10), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(10, 40), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(50, 40), QColor(Qt::yellow));

    // A new picture replaces it; an absent one leaves the composition's own background.
    ASSERT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(64, 48).mirrored(true, false)), "Artwork"));
    // Mirroring left to right brings the blue quarter from the top right to the top left, so the
    // same point turns from red to blue.
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::blue));
    ASSERT_TRUE(view->setValueForInputKey(platform::Image(), "Artwork"));
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::black));
}

// watch-composition's reload: the scene is made anew from the file, with the inputs it had, the artwork
// included; a file that no longer loads leaves the scene as it was.
TEST_F(RenderedViewTest, AReloadKeepsTheInputsAndABrokenFileKeepsTheScene)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("scene.qtz"));
    // Truncating replaces the whole text even when the new one is shorter. The file is closed when
    // the lambda returns, so the text is on disk before the next load reads it.
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    QFile original(QString::fromStdString(fixture("artwork.qtz")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray good = original.readAll();
    write(good);
    // The scene is loaded from the temporary copy, because reloadComposition takes no path and
    // reads the loaded file again.
    ASSERT_TRUE(view->loadCompositionFromFile(path.toStdString())) << logText();
    view->startRendering();
    ASSERT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(64, 48)), "Artwork"));
    ASSERT_EQ(grab().pixelColor(10, 10), QColor(Qt::red));

    QByteArray green = good;
    // This relies on artwork.qtz spelling its background exactly as color: "black". The new colour
    // equals Qt::green, which the checks below compare with.
    green.replace("color: \"black\"", "color: \"#00ff00\"");
    write(green);
    // Kept to compare addresses only: after a good reload the root item is another one, after a
    // failed one it must be the same.
    QQuickItem* before = view->compositionItem();
    ASSERT_TRUE(view->reloadComposition()) << logText();
    EXPECT_NE(view->compositionItem(), before);
    EXPECT_EQ(view->compositionItem()->property("color").value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::red)) << "the artwork did not survive the reload";
    // The artwork covers the background, so it has to be cleared before the new green shows.
    ASSERT_TRUE(view->setValueForInputKey(platform::Image(), "Artwork"));
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::green));

    write("import QtQuick\nRectangle { this is not QML\n");
    before = view->compositionItem();
    // Emptied so that the first and last lines below belong to this reload alone.
    log->clear();
    EXPECT_FALSE(view->reloadComposition());
    EXPECT_EQ(view->compositionItem(), before);
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::green));
    ASSERT_FALSE(log->lines().empty());
    // The last line tells the outcome, after the lines with the reasons.
    EXPECT_EQ(log->lines().back(), "composition " + path.toStdString() + ": keeping the scene shown so far");
    // rfind from position 0 finds the prefix only at the very start of the line, so this checks
    // that the first line names the composition's file.
    EXPECT_EQ(log->lines().front().rfind("composition " + path.toStdString() + ": ", 0), 0u) << logText();

    write(good);
    ASSERT_TRUE(view->reloadComposition()) << logText();
    // Black and not red: the artwork was cleared before, and the reload restores that cleared
    // state too.
    EXPECT_EQ(grab().pixelColor(10, 10), QColor(Qt::black));
}

// The default composition's cover Images (the slots' sharp pictures: the blur behind is decoded at 10x10).
std::vector<QQuickItem*> coverImages(QQuickItem* item)
{
    // Walks the item tree and collects matching items, a parent before its children. The type is
    // tested by class name because QQuickImage is not part of Qt's public C++ interface;
    // inherits() accepts derived types as well.
    std::vector<QQuickItem*> found;
    if (item->inherits("QQuickImage") && item->property("source").toString().startsWith(QLatin1String("image://"))
        && item->property("sourceSize").toSize().width() > 10)
        found.push_back(item);
    for (QQuickItem* child : item->childItems())
        for (QQuickItem* image : coverImages(child))
            found.push_back(image);
    return found;
}

// The cover is decoded at the largest size its frame takes on the screen. When the lyrics' band comes (it
// comes and goes with every track whose lyrics arrive a moment after the track) the frame shrinks, and the
// cover is drawn smaller, not decoded again at a new size at every step of the band's animation.
TEST_F(RenderedViewTest, TheCoverIsNotDecodedAgainWhileTheLyricsBandComes)
{
    // Window and view are resized together, so the composition is laid out at 960 by 540 and fully
    // visible in the window.
    window->resize(960, 540);
    view->quickItem()->setSize({960, 540});
    ASSERT_TRUE(view->loadCompositionFromFile(std::string(RAVEZAVO_DEFAULT_COMPOSITION))) << logText();
    view->startRendering();
    ASSERT_TRUE(view->setValueForInputKey(std::string("Neon Harbour"), "Song"));
    ASSERT_TRUE(view->setValueForInputKey(std::string("The Night Ferries"), "Artist"));
    ASSERT_TRUE(view->setValueForInputKey(std::int64_t(200), "Duration"));
    ASSERT_TRUE(view->setValueForInputKey(true, "State"));
    ASSERT_TRUE(view->setValueForInputKey(picture(viewtests::quarters(600, 600)), "Artwork"));
    // The value of Image.Ready in QML, written as a number since the enum belongs to a private
    // class.
    constexpr int kImageReady = 1;
    QQuickItem* cover = nullptr;
    // grab() is the loop's step: it handles events and draws a frame between two looks, which lets
    // the image load and the animations move on. After 20 seconds the loop gives up and cover
    // stays null.
    for (QDeadlineTimer deadline(20'000); !cover && !deadline.hasExpired(); grab()) {
        const auto covers = coverImages(view->compositionItem());
        // Waits until exactly one cover is left and it is ready, so the item watched from here on
        // is the only sharp picture in the scene.
        if (covers.size() == 1 && covers.front()->property("status").toInt() == kImageReady)
            cover = covers.front();
    }
    ASSERT_NE(cover, nullptr) << "the cover did not load";
    const QSize decoded = cover->property("sourceSize").toSize();
    // The cover's parent is its frame. Its width shows the shrinking, while sourceSize shows the
    // size asked of the decoder.
    const qreal frameBefore = cover->parentItem()->width();
    // The spy starts once the cover is ready, so the first load is not counted. The signal is
    // named as text because its class is private, and isValid() catches a name that does not
    // match.
    QSignalSpy reloads(cover, SIGNAL(statusChanged(QQuickImageBase::Status)));
    ASSERT_TRUE(reloads.isValid());

    ASSERT_TRUE(view->setValueForInputKey(true, "LyricsSynced"));
    ASSERT_TRUE(view->setValueForInputKey(std::string("The first line"), "Lyric"));
    ASSERT_TRUE(view->setValueForInputKey(std::string("The second line"), "NextLyric"));
    // Until the band has taken its height (its animation runs on the window's clock), and a frame more.
    qreal frame = frameBefore;
    // No width is negative, so the first pass can never look like a frame that has settled.
    qreal lastFrame = -1;
    // Goes on while the frame has not shrunk or is still changing. With widths of 400, 400, 380,
    // 360, 360 the two equal values at the start do not end it, as 400 is not below frameBefore;
    // the second 360 does.
    for (QDeadlineTimer deadline(20'000); (frame >= frameBefore || frame != lastFrame) && !deadline.hasExpired();) {
        lastFrame = frame;
        grab();
        frame = cover->parentItem()->width();
    }
    // Asks for a loss of more than 5 percent, so a frame of 400 must end below 380. Without a real
    // change of size the checks after this would prove nothing.
    EXPECT_LT(frame, frameBefore * 0.95) << "the band took no room from the artwork";
    EXPECT_EQ(cover->property("sourceSize").toSize(), decoded);
    // Decoding again would change the status twice, to loading and back to ready, which is why the
    // message halves the count.
    EXPECT_EQ(reloads.count(), 0) << "the cover was decoded again " << reloads.count() / 2 << " times";
    EXPECT_EQ(cover->property("status").toInt(), kImageReady);
}

} // namespace
