// The default composition as people see it: every state drawn at landscape and portrait sizes by the
// render command, and the pictures checked for what must be there.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString kRender = QStringLiteral(RAVEZAVO_RENDER_COMPOSITION);
const QString kComposition = QStringLiteral(RAVEZAVO_COMPOSITION);
const QString kData = QStringLiteral(RAVEZAVO_COMPOSITION_TEST_DATA);
const QString kFallbackIcon = QStringLiteral(RAVEZAVO_FALLBACK_ICON);

struct Render {
    int exitCode = -1;
    QString errors;
    QString output;
};

// Runs the render command with `arguments` (inputs and steps) on a composition (a file, or an installed
// scene's name) and waits for it, within a bound. The scene runs on the render command's stepped clock: its
// fades, its timers and its own time (the progress bar, the background) move by fixed steps as fast as frames
// draw, so a wait of seconds takes a fraction of that and gives the same picture on a busy machine; a sound
// file still plays in real time.
Render render(
    const QSize& size, const QString& out, const QStringList& arguments, const QString& composition = kComposition)
{
    QProcess process;
    QStringList all {QStringLiteral("--composition"), composition, QStringLiteral("--size"),
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("--out"), out,
        QStringLiteral("--fail-on-warning"), QStringLiteral("--print-count"), QStringLiteral("--stepped-clock")};
    all += arguments;
    process.start(kRender, all);
    Render result;
    if (!process.waitForFinished(90'000)) {
        process.kill();
        process.waitForFinished(5'000);
        result.errors = QStringLiteral("render command did not finish in 90 s");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errors = QString::fromUtf8(process.readAllStandardError());
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

double channelToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c)
{
    return 0.2126 * channelToLinear(qRed(c) / 255.0) + 0.7152 * channelToLinear(qGreen(c) / 255.0)
        + 0.0722 * channelToLinear(qBlue(c) / 255.0);
}

// The box around the pixels that differ strongly between two pictures of one size (empty when none).
QRect strongDifferences(const QImage& a, const QImage& b, int* count)
{
    QRect box;
    *count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                std::abs(qGreen(lineA[x]) - qGreen(lineB[x])), std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
            if (d > 60) {
                ++*count;
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

QImage load(const QString& file)
{
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// A cover of one strong colour: its accent (the progress bar's fill) is easy to find in a picture.
QString solidCover(const QTemporaryDir& dir, const QColor& colour)
{
    QImage cover(256, 256, QImage::Format_RGB32);
    cover.fill(colour);
    const QString file = dir.filePath(QStringLiteral("solid-%1.png").arg(colour.name().mid(1)));
    cover.save(file);
    return file;
}

// The right end of the progress bar's fill for a green cover: the fill is the only long horizontal run of
// bright green in the text half of the picture (the background stays far darker, the artwork lies left).
int fillEnd(const QImage& picture)
{
    int end = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int run = 0;
        for (int x = picture.width() / 2; x < picture.width(); ++x) {
            const QRgb c = line[x];
            run = qGreen(c) > 190 && qRed(c) < 120 && qBlue(c) < 120 ? run + 1 : 0;
            if (run >= 60)
                end = std::max(end, x);
        }
    }
    return end;
}

const QStringList kTrack {QStringLiteral("--set"), QStringLiteral("Song=Midnight Arcade"), QStringLiteral("--set"),
    QStringLiteral("Artist=The Velvet Parallels"), QStringLiteral("--set"), QStringLiteral("Album=Neon Weather")};

struct State {
    const char* name;
    QStringList inputs; // everything but the title
    bool hasTitle;
};

std::vector<State> states()
{
    const QString cover = kData + QStringLiteral("/sunset.png");
    const QString art = QStringLiteral("--artwork");
    const QString set = QStringLiteral("--set");
    return {
        {"playing",
            {set, "Artist=The Velvet Parallels", set, "Album=Neon Weather", set, "Duration=245", set, "Position=83",
                set, "State=true", art, cover},
            true},
        {"paused",
            {set, "Artist=The Velvet Parallels", set, "Album=Neon Weather", set, "Duration=245", set, "Position=83",
                set, "State=false", art, kData + "/lagoon.png"},
            true},
        {"stream", {set, "Album=Radio Sonar FM", set, "Duration=0", set, "Position=0", set, "State=true", art, cover},
            true},
        {"fallback_icon",
            {set, "Artist=The Velvet Parallels", set, "Duration=200", set, "Position=20", set, "State=true", art,
                QStringLiteral(RAVEZAVO_FALLBACK_ICON)},
            true},
        {"no_artwork", {set, "Artist=The Velvet Parallels", set, "Duration=200", set, "Position=20", set, "State=true"},
            true},
        {"long_names",
            {set, "Artist=An Orchestra, Several Choirs and a Very Long List of Featured Guest Artists Too", set,
                "Album=Collected Works, Volume Nineteen: The Deluxe Anniversary Edition", set, "Duration=734", set,
                "Position=402", set, "State=true", art, kData + "/paper.png"},
            true},
        {"scripts",
            {set, QString::fromUtf8("Artist=Ελένη Καραΐνδρου · فيروز"), set,
                QString::fromUtf8("Album=हिन्दी 시간의 바다 Время"), set, "Duration=261", set, "Position=30", set,
                "State=true", art, cover},
            true},
        {"idle", {}, false},
    };
}

QString titleFor(const std::string& state)
{
    if (state == "long_names")
        return QStringLiteral("The Inevitable Return of the Extraordinarily Long Song Title That Never Seems to End "
                              "(Extended Twelve-Inch Remix) — Part Two");
    if (state == "scripts")
        return QString::fromUtf8("夜に駆ける 🌙✨");
    if (state == "stream")
        return QStringLiteral("Late Night Jazz Session with Ana Ruiz");
    return QStringLiteral("Midnight Arcade");
}

struct Case {
    State state;
    QSize size;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.state.name << " at " << c.size.width() << "x" << c.size.height();
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.state.name) + "_" + std::to_string(info.param.size.width()) + "x"
        + std::to_string(info.param.size.height());
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto& state : states())
        for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(1080, 1920)})
            all.push_back({state, size});
    return all;
}

class CompositionStates : public testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
};

// Each state renders without a QML warning at the size asked for, and what it shows of the title lies in
// the frame: the pixels that change when the title is taken away are many, and keep clear of the edges.
TEST_P(CompositionStates, TitleInFrameNoWarnings)
{
    const auto& [state, size] = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString with = dir.filePath("with.png");
    const QString without = dir.filePath("without.png");
    QStringList withTitle = state.inputs;
    if (state.hasTitle)
        withTitle << QStringLiteral("--set") << QStringLiteral("Song=") + titleFor(state.name);
    const QStringList timing {QStringLiteral("--time-ms"), QStringLiteral("2600")};

    const Render a = render(size, with, withTitle + timing);
    ASSERT_EQ(a.exitCode, 0) << a.errors.toStdString();
    const QImage picture = load(with);
    ASSERT_EQ(picture.size(), size);

    if (!state.hasTitle) {
        // Idle: the time of day, large and light, in the middle third of the screen; nothing counted.
        int light = 0;
        const QRect middle(size.width() / 4, size.height() / 3, size.width() / 2, size.height() / 3);
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                light += luminance(picture.pixel(x, y)) > 0.6 ? 1 : 0;
        EXPECT_GT(light, middle.width() * middle.height() / 200);
        EXPECT_TRUE(a.output.contains(QStringLiteral("Count=0"))) << a.output.toStdString();
        return;
    }
    EXPECT_TRUE(a.output.contains(QStringLiteral("Count=1"))) << a.output.toStdString();

    const Render b = render(size, without, state.inputs + timing);
    ASSERT_EQ(b.exitCode, 0) << b.errors.toStdString();
    int count = 0;
    const QRect changed = strongDifferences(picture, load(without), &count);
    EXPECT_GT(count, size.width() * size.height() / 2000) << "the title barely shows";
    const int marginX = size.width() / 50;
    const int marginY = size.height() / 50;
    EXPECT_TRUE(QRect(marginX, marginY, size.width() - 2 * marginX, size.height() - 2 * marginY).contains(changed))
        << "changes reach the edge: " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
        << changed.height();
}

INSTANTIATE_TEST_SUITE_P(States, CompositionStates, testing::ValuesIn(cases()), caseName);

class Composition : public testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

// The background takes its colours from the artwork: the bottom band of the screen, far from the text and
// the cover, leans red for a red cover and green-blue for a green-blue one.
TEST_F(Composition, TheBackgroundTakesItsColoursFromTheArtwork)
{
    const auto mean = [](const QImage& picture) {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = picture.height() * 9 / 10; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x, ++n) {
                const QRgb c = picture.pixel(x, y);
                r += qRed(c);
                g += qGreen(c);
                b += qBlue(c);
            }
        return std::vector<double> {r / n, g / n, b / n};
    };
    const QStringList timing {
        QStringLiteral("--set"), QStringLiteral("State=true"), QStringLiteral("--time-ms"), QStringLiteral("3200")};
    const QSize size(1280, 720);
    ASSERT_EQ(
        render(size, file("red.png"), kTrack + QStringList {"--artwork", solidCover(dir, QColor(220, 40, 30))} + timing)
            .exitCode,
        0);
    ASSERT_EQ(render(size, file("teal.png"),
                  kTrack + QStringList {"--artwork", solidCover(dir, QColor(20, 170, 190))} + timing)
                  .exitCode,
        0);
    const auto red = mean(load(file("red.png")));
    const auto teal = mean(load(file("teal.png")));
    EXPECT_GT(red[0], red[2] + 8);
    EXPECT_GT(teal[1], teal[0] + 8);
    EXPECT_GT(teal[2], teal[0] + 8);
}

// Light text stays readable on the brightest cover: beside the (short) text, where longer text would
// stand, the background is dark enough for a contrast of 7:1 with the text colour.
TEST_F(Composition, TheTextSideIsDarkEnoughOnAWhiteCover)
{
    const QSize size(1920, 1080);
    const Render r = render(size, file("white.png"),
        {"--set", "Song=A", "--set", "Artist=B", "--set", "Duration=0", "--set", "State=true", "--artwork",
            solidCover(dir, QColor(255, 255, 255)), "--time-ms", "3200"});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QImage picture = load(file("white.png"));
    double brightest = 0;
    for (int y = size.height() * 3 / 10; y < size.height() * 7 / 10; ++y)
        for (int x = size.width() * 66 / 100; x < size.width() * 90 / 100; ++x)
            brightest = std::max(brightest, luminance(picture.pixel(x, y)));
    const double text = luminance(qRgb(0xf6, 0xf4, 0xf1));
    EXPECT_GE((text + 0.05) / (brightest + 0.05), 7.0) << "brightest background luminance " << brightest;
}

// The progress bar runs on between Position updates while playing, and stands still while paused.
TEST_F(Composition, TheProgressBarRunsWhilePlayingAndHoldsWhilePaused)
{
    const QString cover = solidCover(dir, QColor(30, 230, 60));
    const QSize size(1920, 1080);
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        const Render r = render(size, file("end.png"),
            kTrack
                + QStringList {"--set", "Duration=100", "--set", "Position=40", "--set",
                    playing ? "State=true" : "State=false", "--artwork", cover, "--wait-ms", "2500", "--snapshot",
                    file("early.png"), "--wait-ms", "3000", "--snapshot", file("late.png")});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const int early = fillEnd(load(file("early.png")));
        const int late = fillEnd(load(file("late.png")));
        ASSERT_GT(early, size.width() / 2) << "no progress fill found";
        // Three seconds of a hundred on a bar of about 870 pixels: about 26 pixels.
        if (playing)
            EXPECT_GT(late - early, 12);
        else
            EXPECT_LE(std::abs(late - early), 1);
    }
}

// A small correction backwards (a Position a second behind the running bar) does not pull the bar back;
// a real seek backwards does.
TEST_F(Composition, TheProgressBarIgnoresSmallBackwardCorrectionsButFollowsSeeks)
{
    const QString cover = solidCover(dir, QColor(30, 230, 60));
    const QSize size(1920, 1080);
    const QStringList start = kTrack
        + QStringList {"--set", "Duration=100", "--set", "Position=40", "--set", "State=true", "--artwork", cover,
            "--wait-ms", "3000", "--snapshot", file("before.png")};
    // After three seconds the bar stands near 43; the player then says 42.
    ASSERT_EQ(
        render(size, file("corrected.png"), start + QStringList {"--set", "Position=42", "--wait-ms", "150"}).exitCode,
        0);
    const int before = fillEnd(load(file("before.png")));
    EXPECT_GE(fillEnd(load(file("corrected.png"))), before);

    ASSERT_EQ(
        render(size, file("seeked.png"), start + QStringList {"--set", "Position=5", "--wait-ms", "150"}).exitCode, 0);
    EXPECT_LT(fillEnd(load(file("seeked.png"))), before - 100);
}

// Player text is untrusted: a title, artist or album that holds markup is shown as the characters it is,
// and a flood of combining marks stays in the text's box instead of drawing a column up the screen.
struct HostileText {
    const char* name;
    const char* key;
    enum class Kind { colourMarkup, imageMarkup, combiningFlood } kind;
};

void PrintTo(const HostileText& c, std::ostream* os)
{
    *os << c.name;
}

int greenPixels(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            count += qGreen(line[x]) > 190 && qRed(line[x]) < 110 && qBlue(line[x]) < 110 ? 1 : 0;
    }
    return count;
}

class HostileTrackText : public testing::TestWithParam<HostileText> {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    // A stream (no progress bar) on a red cover: nothing in the picture is green unless the text makes it so.
    QStringList inputs(const QString& key, const QString& value)
    {
        QStringList all;
        for (const auto& [k, v] : {std::pair {"Song", "Midnight Arcade"}, std::pair {"Artist", "The Velvet Parallels"},
                 std::pair {"Album", "Neon Weather"}})
            all << QStringLiteral("--set") << QString::fromLatin1(k) + "=" + (key == k ? value : QString::fromUtf8(v));
        return all
            + QStringList {"--set", "Duration=0", "--set", "State=true", "--artwork",
                solidCover(dir, QColor(200, 40, 30)), "--time-ms", "2600"};
    }
};

TEST_P(HostileTrackText, IsShownAsPlainTextInsideItsBox)
{
    const auto& [name, key, kind] = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QSize size(1280, 720);
    if (kind == HostileText::Kind::combiningFlood) {
        const QString flood = QStringLiteral("a") + QString(600, QChar(0x0301));
        const Render a = render(size, file("flood.png"), inputs(key, flood));
        ASSERT_EQ(a.exitCode, 0) << a.errors.toStdString();
        const Render b = render(size, file("plain.png"), inputs(key, QStringLiteral("a")));
        ASSERT_EQ(b.exitCode, 0) << b.errors.toStdString();
        int count = 0;
        const QRect changed = strongDifferences(load(file("flood.png")), load(file("plain.png")), &count);
        // Stacked above their letter, the marks would draw a column up to the top of the screen.
        const int marginY = size.height() / 50;
        EXPECT_GT(count, 0);
        EXPECT_GT(changed.top(), marginY) << "marks reach up to y " << changed.top();
        EXPECT_LT(changed.bottom(), size.height() - marginY) << "marks reach down to y " << changed.bottom();
        return;
    }
    QImage green(240, 120, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(file("green.png")));
    const QString markup = kind == HostileText::Kind::colourMarkup
        ? QStringLiteral("<font color=\"#00ff00\">Green</font> words")
        : QStringLiteral("<img src=\"%1\" width=\"240\" height=\"120\"> words")
              .arg(QUrl::fromLocalFile(file("green.png")).toString());
    const Render r = render(size, file("markup.png"), inputs(key, markup));
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_LT(greenPixels(load(file("markup.png"))), 20) << "the markup was laid out as rich text";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileTrackText,
    testing::Values(HostileText {"title_colour_markup", "Song", HostileText::Kind::colourMarkup},
        HostileText {"artist_colour_markup", "Artist", HostileText::Kind::colourMarkup},
        HostileText {"album_colour_markup", "Album", HostileText::Kind::colourMarkup},
        HostileText {"title_image_markup", "Song", HostileText::Kind::imageMarkup},
        HostileText {"artist_image_markup", "Artist", HostileText::Kind::imageMarkup},
        HostileText {"album_image_markup", "Album", HostileText::Kind::imageMarkup},
        HostileText {"title_combining_flood", "Song", HostileText::Kind::combiningFlood},
        HostileText {"artist_combining_flood", "Artist", HostileText::Kind::combiningFlood},
        HostileText {"album_combining_flood", "Album", HostileText::Kind::combiningFlood}),
    [](const testing::TestParamInfo<HostileText>& row) { return std::string(row.param.name); });

// Durations and positions are 64-bit numbers of seconds: the largest one reaches the scene whole (not wrapped
// into a 32-bit property on the way) and is no length there, so the scene shows a stream without a bar, never
// a wrapped or negative time. Which lengths are too large for any track is the script library's rule, table
// by table in tst_scene.qml; this picture checks only the wiring from the input to the bar.
TEST_F(Composition, AHugeDurationIsNoLengthInsteadOfAWrappedTime)
{
    const QSize size(1920, 1080);
    const QString seconds = QStringLiteral("9223372036854775807");
    const Render r = render(size, file("huge.png"),
        kTrack
            + QStringList {"--set", "Duration=" + seconds, "--set", "Position=" + seconds, "--set", "State=false",
                "--artwork", solidCover(dir, QColor(30, 230, 60)), "--time-ms", "2600"});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(fillEnd(load(file("huge.png"))), -1) << "a progress bar for a length no track has";
}

// Count is the number of track changes shown: two tracks one after the other count two, and the inputs of
// one track arriving key by key count once.
TEST_F(Composition, CountIsTheNumberOfTrackChangesShown)
{
    const Render r = render(QSize(1280, 720), file("count.png"),
        kTrack
            + QStringList {"--set", "State=true", "--wait-ms", "400", "--set", "Song=Second Song", "--set",
                "Artist=Someone Else", "--set", "Album=Other Album", "--wait-ms", "400", "--set", "State=false"});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("Count=2"))) << r.output.toStdString();
}

// Like strongDifferences within `area`, but a pixel counts only when nothing within two pixels of it in the
// other picture is close to it: the burn-in wander moves the whole scene by a pixel now and then, and that
// is no change.
QRect newPixels(const QImage& a, const QImage& b, int* count, const QRect& area)
{
    constexpr int kReach = 2;
    const auto close = [](QRgb p, QRgb q) {
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))})
            <= 60;
    };
    const QRect within = area.intersected(a.rect());
    QRect box;
    *count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            if (close(p, b.pixel(x, y)))
                continue;
            bool matched = false;
            for (int dy = -kReach; dy <= kReach && !matched; ++dy)
                for (int dx = -kReach; dx <= kReach && !matched; ++dx)
                    matched = b.valid(x + dx, y + dy) && close(p, b.pixel(x + dx, y + dy));
            if (!matched) {
                ++*count;
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

// The cover of solidCover(QColor(30, 230, 60)), shaded as the frame shades it: the box of the rows that hold a
// long run of its green (the progress bar, at position 0, holds none; the background is far darker).
QRect greenCover(const QImage& picture)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y) {
        int first = -1;
        int last = -1;
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            run = qGreen(c) > 150 && qRed(c) < 90 && qBlue(c) < 110 ? run + 1 : 0;
            if (run >= 100) {
                first = first < 0 ? x - run + 1 : first;
                last = x;
            }
        }
        if (first >= 0)
            box = box.united(QRect(first, y, last - first + 1, 1));
    }
    return box;
}

double brightest(const QImage& picture, const QRect& box)
{
    double most = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            most = std::max(most, luminance(picture.pixel(x, y)));
    return most;
}

std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
        + std::to_string(r.height());
}

class LyricsScene : public testing::TestWithParam<QSize> {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

// The picture's region just below the cover (a solid cover of `colour`): where the music's ribbon lies in
// landscape and in portrait. Empty when no cover is found.
QRect belowTheCover(const QImage& picture, QRgb colour)
{
    int bottom = -1, left = 0, right = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = line[x];
            const bool cover = std::abs(qRed(c) - qRed(colour)) < 12 && std::abs(qGreen(c) - qGreen(colour)) < 12
                && std::abs(qBlue(c) - qBlue(colour)) < 12;
            run = cover ? run + 1 : 0;
            if (run >= picture.width() / 4) {
                bottom = y;
                right = x;
                left = x - run + 1;
            }
        }
    }
    if (bottom < 0)
        return {};
    // A few pixels of margin: the layout's slow drift may move the cover's edge by a pixel. In portrait the
    // text begins soon below the cover.
    const int top = bottom + picture.height() / 200 + 3;
    const int depth = picture.height() > picture.width() ? picture.height() / 25 : picture.height() / 8;
    return QRect(QPoint(left, top), QPoint(right, std::min(picture.height() - 1, bottom + depth)));
}

int strongDifferencesIn(const QImage& a, const QImage& b, const QRect& region)
{
    int count = 0;
    strongDifferences(a.copy(region), b.copy(region), &count);
    return count;
}

class MusicLayout : public testing::TestWithParam<QSize> {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

// Synced lyrics as a room sees them: the line sung now large and bright under the artwork and the title,
// the next one smaller and dimmed under it, all inside the frame and clear of the cover and the title; and
// once the track has no lyrics any more, the cover is back where it was before them.
TEST_P(LyricsScene, CurrentLineLargeNextDimmedTitleAndArtworkKept)
{
    const QSize size = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString set = QStringLiteral("--set");
    const QString snapshot = QStringLiteral("--snapshot");
    const QString settle = QStringLiteral("--wait-ms");
    const QStringList lyrics {set, "LyricsSynced=true", set, "Lyric=We kept the lights on till the morning came", set,
        "NextLyric=And every window sang our name", set,
        "Lyrics=We kept the lights on till the morning came\nAnd every window sang our name"};
    QStringList steps = kTrack
        + QStringList {set, "Duration=240", set, "Position=0", set, "State=false", "--artwork",
            solidCover(dir, QColor(30, 230, 60)), settle, "1200", snapshot, file("before.png")};
    steps += lyrics + QStringList {settle, "1200", snapshot, file("full.png")};
    steps += QStringList {set, "Lyric=", settle, "150", snapshot, file("between.png")};
    steps += QStringList {set, "Lyric=We kept the lights on till the morning came", set, "NextLyric=", settle, "150",
        snapshot, file("last.png"), set, "NextLyric=And every window sang our name"};
    steps += QStringList {set, "Song=Another Title Entirely", settle, "1600", snapshot, file("retitled.png")};
    steps += QStringList {
        "--clear", "LyricsSynced", "--clear", "Lyric", "--clear", "NextLyric", "--clear", "Lyrics", settle, "1200"};
    const Render r = render(size, file("after.png"), steps);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

    const QImage before = load(file("before.png"));
    const QImage full = load(file("full.png"));
    const double u = std::min(size.width(), size.height()) / 100.0;
    const QRect frame(size.width() / 50, size.height() / 50, size.width() * 48 / 50, size.height() * 48 / 50);

    // Below the time of day, whose minute may turn between two pictures.
    const QRect belowClock(0, int(size.height() * 0.06 + u * 4), size.width(), size.height());
    int count = 0;
    const QRect current = newPixels(full, load(file("between.png")), &count, belowClock);
    ASSERT_GT(count, 500) << "no current line";
    const QRect next = newPixels(full, load(file("last.png")), &count, belowClock);
    ASSERT_GT(count, 200) << "no next line";
    const QRect title = newPixels(full, load(file("retitled.png")), &count, belowClock);
    ASSERT_GT(count, 500) << "no title";
    const QRect cover = greenCover(full);
    SCOPED_TRACE("current " + describe(current) + ", next " + describe(next) + ", title " + describe(title) + ", cover "
        + describe(cover));

    for (const QRect& part : {current, next, title, cover})
        EXPECT_TRUE(frame.contains(part)) << describe(part) << " reaches the edge";
    // Large: a line of text some five units high (the title is 7); dimmed: far darker than the current one.
    EXPECT_GE(current.height(), u * 4);
    EXPECT_LT(next.height(), current.height());
    EXPECT_GE(next.top(), current.bottom()) << "the next line is under the current one";
    EXPECT_GT(brightest(full, current), 0.7);
    EXPECT_LT(brightest(full, next), 0.45);
    // Below the artwork and the title, overlapping neither.
    EXPECT_GE(current.top(), title.bottom());
    EXPECT_GE(current.top(), cover.bottom());
    EXPECT_FALSE(cover.intersects(current) || cover.intersects(next) || title.intersects(current));

    // The band is taken from the scene only while there are lyrics.
    const QRect coverBefore = greenCover(before);
    const QRect coverAfter = greenCover(load(file("after.png")));
    EXPECT_LT(cover.height(), coverBefore.height());
    EXPECT_GE(cover.height(), coverBefore.height() * 0.6) << "the artwork shrank too far";
    EXPECT_NEAR(coverAfter.height(), coverBefore.height(), 2);
    EXPECT_NEAR(coverAfter.top(), coverBefore.top(), 3);
    EXPECT_NEAR(coverAfter.left(), coverBefore.left(), 3);
}

// Unsynced lyrics scroll with the track's progress: near the start its first lines are in view, near the
// end they have gone and its last lines are there.
TEST_P(LyricsScene, UnsyncedLyricsScrollWithTheTracksProgress)
{
    const QSize size = GetParam();
    ASSERT_TRUE(dir.isValid());
    const auto text = [](const QString& first, const QString& last) {
        QStringList lines;
        for (int i = 1; i <= 40; ++i)
            lines << (i <= 3 ? first : i >= 38 ? last : QStringLiteral("Verse line number %1")).arg(i);
        return QStringLiteral("Lyrics=") + lines.join(QStringLiteral("\\n"));
    };
    const QString plain = text(QStringLiteral("Verse line number %1"), QStringLiteral("Verse line number %1"));
    const QString firstChanged
        = text(QStringLiteral("OTHER WORDS ALTOGETHER %1"), QStringLiteral("Verse line number %1"));
    const QString lastChanged
        = text(QStringLiteral("Verse line number %1"), QStringLiteral("OTHER WORDS ALTOGETHER %1"));
    const QString set = QStringLiteral("--set");
    const QString snapshot = QStringLiteral("--snapshot");
    const QString settle = QStringLiteral("--wait-ms");
    const QStringList steps = kTrack
        + QStringList {set, "Duration=200", set, "Position=10", set, "State=false", set, "LyricsSynced=false", set,
            plain, settle, "1200", snapshot, file("early.png"), set, firstChanged, settle, "150", snapshot,
            file("early-first.png"), set, plain, set, "Position=190", settle, "300", snapshot, file("late.png"), set,
            firstChanged, settle, "150", snapshot, file("late-first.png"), set, lastChanged, settle, "150"};
    const Render r = render(size, file("late-last.png"), steps);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

    // The lyrics are in the lower half (with the whole picture, a turning minute of the clock would count).
    const QRect lowerHalf(0, size.height() / 2, size.width(), size.height() / 2);
    int count = 0;
    newPixels(load(file("early.png")), load(file("early-first.png")), &count, lowerHalf);
    EXPECT_GT(count, 300) << "the first lines are not in view at the start";
    newPixels(load(file("late.png")), load(file("late-first.png")), &count, lowerHalf);
    EXPECT_LT(count, 30) << "the first lines are still in view near the end";
    newPixels(load(file("late.png")), load(file("late-last.png")), &count, lowerHalf);
    EXPECT_GT(count, 300) << "the last lines are not in view near the end";
}

std::string sizeName(const testing::TestParamInfo<QSize>& info)
{
    return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LyricsScene, testing::Values(QSize(1920, 1080), QSize(1080, 1920)), sizeName);

// The scene reacts to the music near the cover (the ribbon below it, in landscape and in portrait), and is
// calm again once the sound has ended; before any sound (no audio inputs) nothing is there.
TEST_P(MusicLayout, TheRibbonShowsWithTheMusicAndGoesInSilence)
{
    const QSize size = GetParam();
    const QColor colour(40, 90, 200);
    // Three seconds of sound with lows, mids and highs at once, on a 120 BPM click.
    std::vector<float> sound = testsupport::clicks(120, 3);
    for (const double hz : {70.0, 180.0, 500.0, 1200.0, 3000.0, 7000.0}) {
        const auto part = testsupport::tone(hz, 3, 0.1f);
        for (std::size_t i = 0; i < sound.size() && i < part.size(); ++i)
            sound[i] += part[i];
    }
    const QString wav = file("music.wav");
    testsupport::writeWav(wav.toStdString(), sound);
    const Render r = render(size, file("end.png"),
        QStringList {"--set", "Song=Midnight Arcade", "--set", "Artist=The Velvet Parallels", "--set", "Duration=0",
            "--set", "State=true", "--artwork", solidCover(dir, colour), "--wait-ms", "1500", "--snapshot",
            file("before.png"), "--audio", wav, "--wait-ms", "2000", "--snapshot", file("playing.png"), "--wait-ms",
            "3500", "--snapshot", file("after.png")});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QImage before = load(file("before.png"));
    const QRect region = belowTheCover(before, colour.rgb());
    ASSERT_FALSE(region.isEmpty()) << "no cover found";
    EXPECT_GT(strongDifferencesIn(before, load(file("playing.png")), region), region.width() / 4)
        << "nothing below the cover moved with the music";
    EXPECT_EQ(strongDifferencesIn(before, load(file("after.png")), region), 0) << "the ribbon stayed after the sound";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MusicLayout,
    testing::Values(QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160), QSize(1080, 1920)), [](const auto& row) {
        return QStringLiteral("%1x%2").arg(row.param.width()).arg(row.param.height()).toStdString();
    });

} // namespace

namespace {

// Where the default composition puts the artwork in landscape (before its slow drift of up to 1.2 % of the
// screen each way): a square of 60 % of the height, 8 % of the width from the left, centred in height.
QRect landscapeFrame(const QSize& size)
{
    const int side = int(std::min(size.height() * 0.60, size.width() * 0.38));
    return {int(size.width() * 0.08), (size.height() - side) / 2, side, side};
}

int pixelsWhere(const QImage& picture, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(picture.pixel(x, y)) ? 1 : 0;
    return count;
}

// Covers as players hand them over.
struct CoverRow {
    const char* name;
    enum class Check { fillsTheFrame, staysWholeWhenSetAgainMidFade, keepsAVisibleEdge, iconStaysOnItsTile } check;
};

void PrintTo(const CoverRow& row, std::ostream* os)
{
    *os << row.name;
}

class Covers : public testing::TestWithParam<CoverRow> {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_P(Covers, ShowInTheFrame)
{
    const auto& [name, check] = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QSize size(1280, 720);
    const QRect frame = landscapeFrame(size);
    const int drift = size.width() * 12 / 1000 + 2;
    if (check == CoverRow::Check::fillsTheFrame || check == CoverRow::Check::staysWholeWhenSetAgainMidFade) {
        // Chromium hands over 150x150 covers: the cover fills the frame like any other, not a small tile.
        QImage cover(150, 150, QImage::Format_RGB32);
        cover.fill(QColor(255, 0, 255));
        ASSERT_TRUE(cover.save(file("small.png")));
        QStringList steps {"--artwork", file("small.png"), "--time-ms", "2600"};
        // Chromium, once a page's audio plays past the length it guessed, sends a new length with every
        // position: each post sets the cover again, twice a second, faster than it fades in. The picture is
        // taken before the last fade ends, as a guest would see it at any moment.
        if (check == CoverRow::Check::staysWholeWhenSetAgainMidFade) {
            steps = QStringList {"--artwork", file("small.png"), "--wait-ms", "2600"};
            for (int i = 0; i < 6; ++i)
                steps += QStringList {"--artwork", file("small.png"), "--wait-ms", "500"};
            steps += QStringList {"--time-ms", "0"};
        }
        const Render r = render(size, file("shown.png"),
            kTrack + QStringList {"--set", "Duration=200", "--set", "Position=20", "--set", "State=true"} + steps);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const int magenta = pixelsWhere(load(file("shown.png")), QRect(QPoint(0, 0), size),
            [](QRgb c) { return qRed(c) > 230 && qGreen(c) < 30 && qBlue(c) > 230; });
        EXPECT_GT(magenta, frame.width() * frame.height() * 9 / 10)
            << "the cover covers " << magenta << " pixels of a frame of " << frame.width() * frame.height();
        return;
    }
    if (check == CoverRow::Check::iconStaysOnItsTile) {
        // The program's own icon (no artwork) is no cover: it stays on its tile at no more than twice its
        // size, where its white play sign covers about (216/128)^2 times the pixels it has in the file.
        const auto white = [](QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; };
        QImage icon = QImage(kFallbackIcon).convertToFormat(QImage::Format_ARGB32);
        QImage flat(icon.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        QPainter(&flat).drawImage(0, 0, icon);
        const double inFile = pixelsWhere(flat, flat.rect(), white);
        ASSERT_GT(inFile, 100);
        const Render r = render(size, file("shown.png"),
            kTrack
                + QStringList {"--set", "Duration=200", "--set", "Position=20", "--set", "State=true", "--artwork",
                    kFallbackIcon, "--time-ms", "2600"});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const double expected = inFile * std::pow(std::min(256.0, frame.width() * 0.5) / icon.width(), 2);
        const int shown = pixelsWhere(load(file("shown.png")), frame.adjusted(-drift, -drift, drift, drift), white);
        EXPECT_GT(shown, expected * 0.6) << "the icon is not shown";
        EXPECT_LT(shown, expected * 1.6) << "the icon was blown up to the frame";
        return;
    }
    // A black cover on the black field it makes: the frame's edge still stands out from the cover, by a
    // contrast of at least 1.6 somewhere along its left side (the cover's own pixels are black).
    QImage cover(512, 512, QImage::Format_RGB32);
    cover.fill(Qt::black);
    ASSERT_TRUE(cover.save(file("black.png")));
    const Render r = render(size, file("shown.png"),
        kTrack
            + QStringList {"--set", "Duration=200", "--set", "Position=20", "--set", "State=true", "--artwork",
                file("black.png"), "--time-ms", "2600"});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QImage picture = load(file("shown.png"));
    double edge = 0;
    for (int y = frame.top() + frame.height() / 3; y < frame.bottom() - frame.height() / 3; ++y)
        for (int x = frame.left() - drift - 8; x <= frame.left() + drift + 8; ++x)
            edge = std::max(edge, luminance(picture.pixel(x, y)));
    const QPoint centre = frame.center();
    const double inside = luminance(picture.pixel(centre));
    EXPECT_GE((edge + 0.05) / (inside + 0.05), 1.6) << "edge luminance " << edge << ", cover " << inside;
}

INSTANTIATE_TEST_SUITE_P(Artwork, Covers,
    testing::Values(CoverRow {"small_cover_fills_the_frame", CoverRow::Check::fillsTheFrame},
        CoverRow {"cover_set_again_mid_fade_stays_whole", CoverRow::Check::staysWholeWhenSetAgainMidFade},
        CoverRow {"black_cover_keeps_its_edge", CoverRow::Check::keepsAVisibleEdge},
        CoverRow {"fallback_icon_stays_on_its_tile", CoverRow::Check::iconStaysOnItsTile}),
    [](const testing::TestParamInfo<CoverRow>& row) { return std::string(row.param.name); });

// Where the eyebrow ("NOW PLAYING", in the accent colour: green for a green cover) begins, and where the
// title (light text) begins, in the text half: the eyebrow is the topmost accent run there.
struct TextEdges {
    int eyebrowLeft = -1;
    int eyebrowRight = -1;
    int titleLeft = -1;
    int titleRight = -1;
};

TextEdges textEdges(const QImage& picture)
{
    TextEdges edges;
    const bool portrait = picture.height() > picture.width();
    const int fromX = portrait ? 0 : picture.width() * 45 / 100;
    const int fromY = portrait ? picture.height() * 55 / 100 : 0;
    int eyebrowRow = -1;
    for (int y = fromY; y < picture.height() && eyebrowRow < 0; ++y)
        for (int x = fromX; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (qGreen(c) > 170 && qRed(c) < 120 && qBlue(c) < 140) {
                eyebrowRow = y;
                break;
            }
        }
    if (eyebrowRow < 0)
        return edges;
    const int band = picture.height() / 40;
    for (int y = eyebrowRow; y < eyebrowRow + band && y < picture.height(); ++y)
        for (int x = fromX; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (qGreen(c) > 170 && qRed(c) < 120 && qBlue(c) < 140) {
                edges.eyebrowLeft = edges.eyebrowLeft < 0 ? x : std::min(edges.eyebrowLeft, x);
                edges.eyebrowRight = std::max(edges.eyebrowRight, x);
            }
        }
    // The title: light pixels in the rows below the eyebrow, down to a tenth of the height.
    for (int y = eyebrowRow + band; y < eyebrowRow + band + picture.height() / 10 && y < picture.height(); ++y)
        for (int x = fromX; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225) {
                edges.titleLeft = edges.titleLeft < 0 ? x : std::min(edges.titleLeft, x);
                edges.titleRight = std::max(edges.titleRight, x);
            }
        }
    return edges;
}

struct ResizeRow {
    const char* name;
    QSize from;
    QSize to;
};

void PrintTo(const ResizeRow& row, std::ostream* os)
{
    *os << row.name;
}

class Resizes : public testing::TestWithParam<ResizeRow> {
protected:
    QTemporaryDir dir;
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
};

// After the screen changes size (xrandr 4K -> 1080p, a monitor turned), the layout is the one a fresh start
// at the new size has: the eyebrow lines up with the title as it does there.
TEST_P(Resizes, LayOutAsAFreshStart)
{
    const auto& [name, from, to] = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QStringList track = kTrack
        + QStringList {"--set", "Duration=200", "--set", "Position=20", "--set", "State=true", "--artwork",
            solidCover(dir, QColor(30, 230, 60))};
    const QString resize = QStringLiteral("%1x%2").arg(to.width()).arg(to.height());
    const Render resized = render(
        from, file("resized.png"), track + QStringList {"--wait-ms", "1500", "--resize", resize, "--time-ms", "2000"});
    ASSERT_EQ(resized.exitCode, 0) << resized.errors.toStdString();
    const Render fresh = render(to, file("fresh.png"), track + QStringList {"--time-ms", "2000"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.errors.toStdString();

    const QImage after = load(file("resized.png"));
    ASSERT_EQ(after.size(), to);
    const TextEdges a = textEdges(after);
    const TextEdges b = textEdges(load(file("fresh.png")));
    ASSERT_GE(b.eyebrowLeft, 0) << "no eyebrow in the fresh picture";
    ASSERT_GE(b.titleLeft, 0) << "no title in the fresh picture";
    // The two pictures are taken seconds apart: the layout's slow drift moves them by a few pixels at most.
    const int tolerance = to.width() / 100;
    EXPECT_NEAR(a.eyebrowLeft - a.titleLeft, b.eyebrowLeft - b.titleLeft, tolerance) << "eyebrow vs title";
    EXPECT_NEAR(a.eyebrowRight - a.titleRight, b.eyebrowRight - b.titleRight, tolerance) << "eyebrow vs title";
    EXPECT_NEAR(a.titleRight - a.titleLeft, b.titleRight - b.titleLeft, tolerance) << "title width";
}

INSTANTIATE_TEST_SUITE_P(Screens, Resizes,
    testing::Values(ResizeRow {"uhd_to_full_hd", QSize(3840, 2160), QSize(1920, 1080)},
        ResizeRow {"portrait_to_landscape", QSize(1080, 1920), QSize(1920, 1080)},
        ResizeRow {"landscape_to_portrait", QSize(1920, 1080), QSize(1080, 1920)}),
    [](const testing::TestParamInfo<ResizeRow>& row) { return std::string(row.param.name); });

// Emoji that a symbols font also has (🎧, 💿) come out of the colour emoji font: the title holds colour
// that monochrome outlines in the light text colour would not (the cover and the field are grey).
TEST_F(Composition, EmojiComeOutInColour)
{
    const QSize size(1280, 720);
    const QStringList inputs {"--set", "Artist=DJ", "--set", "Duration=0", "--set", "State=true", "--artwork",
        solidCover(dir, QColor(90, 90, 90)), "--time-ms", "2600"};
    const QString emoji = QString::fromUtf8("Song=\xF0\x9F\x8E\xA7\xF0\x9F\x92\xBF\xF0\x9F\x8E\xA7\xF0\x9F\x92\xBF");
    ASSERT_EQ(render(size, file("emoji.png"), inputs + QStringList {"--set", emoji}).exitCode, 0);
    const int coloured = pixelsWhere(
        load(file("emoji.png")), QRect(size.width() * 45 / 100, 0, size.width() / 2, size.height()), [](QRgb c) {
            return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 40;
        });
    EXPECT_GT(coloured, 200) << "the emoji were drawn without colour";
}

// A composition copied elsewhere with its folder of components loads and draws as the original does; without
// the folder it fails to load, naming what is missing, rather than drawing half a scene.
TEST_F(Composition, ACopyWithItsFolderWorksElsewhere)
{
    const QString source = QFileInfo(kComposition).absolutePath();
    const QString copy = dir.filePath(QStringLiteral("my scenes/party"));
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(QFile::copy(kComposition, copy + QStringLiteral("/party.qtz")));
    ASSERT_TRUE(QFile::copy(kFallbackIcon, copy + QStringLiteral("/icon_128x128.png")));
    const QStringList inputs = kTrack
        + QStringList {"--set", "Duration=200", "--set", "Position=20", "--set", "State=true", "--time-ms", "1500"};
    const auto renderCopy = [&](const QString& out) {
        QProcess process;
        process.start(kRender,
            QStringList {"--composition", copy + QStringLiteral("/party.qtz"), "--size", "640x360", "--out", out,
                "--fail-on-warning", "--stepped-clock"}
                + inputs);
        EXPECT_TRUE(process.waitForFinished(90'000));
        return std::pair {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };
    const auto [missing, why] = renderCopy(file("missing.png"));
    EXPECT_NE(missing, 0);
    EXPECT_TRUE(why.contains(QStringLiteral("components"))) << why.toStdString();

    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/components")));
    for (const QString& name : QDir(source + QStringLiteral("/components")).entryList(QDir::Files))
        ASSERT_TRUE(
            QFile::copy(source + QStringLiteral("/components/") + name, copy + QStringLiteral("/components/") + name));
    const auto [status, errors] = renderCopy(file("copy.png"));
    ASSERT_EQ(status, 0) << errors.toStdString();
    ASSERT_EQ(render(QSize(640, 360), file("original.png"), inputs).exitCode, 0);
    int count = 0;
    strongDifferences(load(file("copy.png")), load(file("original.png")), &count);
    // The same scene: only what moves between two runs (the level bars, the drifting colour fields, which on a
    // busy machine have run a few frames further in one of the two) may differ; a scene drawn without a part of
    // its folder fails to load above, and a copy that draws another scene differs in far more.
    EXPECT_LT(count, 640 * 360 / 25);
}

// The QR code is read back by a real reader (zbar) from what the scene shows, exactly: in its corner while a
// track plays over a dark and a light cover (the light one is where a code without its own white card
// vanishes), and large on the idle scene, at every size a screen has.
struct QrCase {
    const char* name;
    QSize size;
    const char* cover; // "" for the idle scene
};

void PrintTo(const QrCase& c, std::ostream* os)
{
    *os << c.name;
}

class QrCodes : public testing::TestWithParam<QrCase> {
protected:
    QTemporaryDir dir;
};

QString zbarRead(const QString& picture)
{
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), picture});
    if (!reader.waitForFinished(30'000)) {
        reader.kill();
        reader.waitForFinished(5'000);
        return QStringLiteral("(zbarimg did not finish in 30 s)");
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

TEST_P(QrCodes, ReadBackExactly)
{
    const QrCase& c = GetParam();
    // A Wi-Fi join string with the characters its format escapes, and a URL with a query.
    for (const QString& text : {QStringLiteral("WIFI:T:WPA;S:Party Room;P:c0rrect\\;horse\\:battery;;"),
             QStringLiteral("https://example.org/request?room=bar&from=screen")}) {
        QStringList inputs {"--qr", text, "--qr-label", "Scan to request a song", "--time-ms", "1500"};
        if (*c.cover != '\0') {
            const QString cover = std::string_view(c.cover) == "dark" ? solidCover(dir, QColor(12, 10, 14))
                                                                      : solidCover(dir, QColor(250, 250, 248));
            inputs += kTrack
                + QStringList {
                    "--set", "Duration=245", "--set", "Position=83", "--set", "State=true", "--artwork", cover};
        }
        const QString out = dir.filePath(QStringLiteral("qr.png"));
        const Render result = render(c.size, out, inputs);
        ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_EQ(zbarRead(out), text + QStringLiteral("\n")) << "at " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Composition, QrCodes,
    testing::Values(QrCase {"playing_dark_1280x720", {1280, 720}, "dark"},
        QrCase {"playing_light_1280x720", {1280, 720}, "light"},
        QrCase {"playing_dark_1920x1080", {1920, 1080}, "dark"},
        QrCase {"playing_light_1920x1080", {1920, 1080}, "light"},
        QrCase {"playing_dark_3840x2160", {3840, 2160}, "dark"},
        QrCase {"playing_light_3840x2160", {3840, 2160}, "light"},
        QrCase {"playing_dark_portrait", {1080, 1920}, "dark"},
        QrCase {"playing_light_portrait", {1080, 1920}, "light"}, QrCase {"idle_1280x720", {1280, 720}, ""},
        QrCase {"idle_3840x2160", {3840, 2160}, ""}, QrCase {"idle_portrait", {1080, 1920}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Karaoke: the sung words are lit and the rest dimmed, from the left in English and from the right in Arabic;
// the same line without word times is lit whole.
struct SungCase {
    const char* name;
    const char* line;
    const char* sung;
    bool rightToLeft;
};

class SungWords : public testing::TestWithParam<SungCase> {
protected:
    QTemporaryDir dir;
};

// The columns of the lit letters (near white) in the lower quarter of a picture, where the lyrics band is.
std::pair<int, int> litColumns(const QImage& picture)
{
    int left = picture.width();
    int right = -1;
    for (int y = picture.height() * 3 / 4; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qRed(line[x]) > 225 && qGreen(line[x]) > 225 && qBlue(line[x]) > 215) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    return {left, right};
}

TEST_P(SungWords, AreLitFromWhereTheLineStarts)
{
    const SungCase& c = GetParam();
    const QSize size(1920, 1080);
    const QStringList lyrics = kTrack
        + QStringList {"--set", "Duration=245", "--set", "Position=83", "--set", "State=false", "--set",
            "LyricsSynced=true", "--set", QStringLiteral("Lyric=") + QString::fromUtf8(c.line), "--set",
            "NextLyric=next", "--set", "Lyrics=x", "--time-ms", "1200"};
    const QString whole = dir.filePath(QStringLiteral("whole.png"));
    const QString sung = dir.filePath(QStringLiteral("sung.png"));
    ASSERT_EQ(render(size, whole, lyrics).exitCode, 0);
    const Render result
        = render(size, sung, lyrics + QStringList {"--set", QStringLiteral("LyricSung=") + QString::fromUtf8(c.sung)});
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    const auto [wholeLeft, wholeRight] = litColumns(load(whole));
    const auto [sungLeft, sungRight] = litColumns(load(sung));
    ASSERT_GT(wholeRight - wholeLeft, size.width() / 3) << "the line without word times is lit whole";
    ASSERT_GT(sungRight, sungLeft) << "nothing is lit";
    const int middle = (wholeLeft + wholeRight) / 2;
    // The layout wanders by a pixel or two between the two pictures.
    if (c.rightToLeft) {
        EXPECT_NEAR(sungRight, wholeRight, 4);
        EXPECT_GT(sungLeft, middle);
    } else {
        EXPECT_NEAR(sungLeft, wholeLeft, 4);
        EXPECT_LT(sungRight, middle);
    }
}

INSTANTIATE_TEST_SUITE_P(Composition, SungWords,
    testing::Values(
        SungCase {"left_to_right", "We kept the lights on till the morning came", "We kept the lights on", false},
        SungCase {"right_to_left", "يا ليل يا عين نغني حتى الصباح", "يا ليل يا عين", true}),
    [](const auto& row) { return std::string(row.param.name); });

// Every installed scene, at every size, in each state: drawn without a QML warning, counting the track, and
// showing its title inside the frame (the pixels that change when the title goes are many); idle, the time
// of day in the middle.
struct SceneCase {
    std::string scene;
    std::string state;
    QSize size;
};

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.scene << " " << c.state << " at " << c.size.width() << "x" << c.size.height();
}

class InstalledScenes : public testing::TestWithParam<SceneCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(InstalledScenes, DrawEachStateWithItsTitleInFrame)
{
    const SceneCase& c = GetParam();
    const QString scene = QString::fromStdString(c.scene);
    const QString cover = kData + QStringLiteral("/sunset.png");
    QStringList inputs {"--set", "Artist=The Velvet Parallels", "--set", "Album=Neon Weather", "--set", "Duration=245",
        "--set", "Position=83", "--artwork", cover, "--qr", "https://example.org/request", "--qr-label",
        "Request a song"};
    if (c.state == "paused")
        inputs += QStringList {"--set", "State=false"};
    else
        inputs += QStringList {"--set", "State=true"};
    if (c.state == "lyrics")
        inputs += QStringList {"--set", "LyricsSynced=true", "--set", "Lyric=We kept the lights on", "--set",
            "LyricSung=We kept", "--set", "NextLyric=And every window sang", "--set", "Lyrics=x"};
    const QStringList timing {"--time-ms", "2600"};
    const QString with = dir.filePath(QStringLiteral("with.png"));
    if (c.state == "idle") {
        const Render idle = render(c.size, with, QStringList {"--qr", "https://example.org/request"} + timing, scene);
        ASSERT_EQ(idle.exitCode, 0) << idle.errors.toStdString();
        EXPECT_TRUE(idle.output.contains(QStringLiteral("Count=0"))) << idle.output.toStdString();
        EXPECT_EQ(zbarRead(with), QStringLiteral("https://example.org/request\n")) << "the code on the idle scene";
        return;
    }
    const Render a = render(c.size, with, inputs + QStringList {"--set", "Song=Midnight Arcade"} + timing, scene);
    ASSERT_EQ(a.exitCode, 0) << a.errors.toStdString();
    EXPECT_TRUE(a.output.contains(QStringLiteral("Count=1"))) << a.output.toStdString();
    EXPECT_EQ(zbarRead(with), QStringLiteral("https://example.org/request\n")) << "the code in its corner";
    const QString without = dir.filePath(QStringLiteral("without.png"));
    const Render b = render(c.size, without, inputs + timing, scene);
    ASSERT_EQ(b.exitCode, 0) << b.errors.toStdString();
    int count = 0;
    const QRect changed = strongDifferences(load(with), load(without), &count);
    EXPECT_GT(count, c.size.width() * c.size.height() / 4000) << "the title barely shows";
    const int marginX = c.size.width() / 50;
    const int marginY = c.size.height() / 50;
    EXPECT_TRUE(QRect(marginX, marginY, c.size.width() - 2 * marginX, c.size.height() - 2 * marginY).contains(changed))
        << "changes reach the edge: " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
        << changed.height();
}

std::vector<SceneCase> sceneCases()
{
    std::vector<SceneCase> all;
    for (const char* scene : {"cover", "lyrics", "minimal", "visualiser"})
        for (const char* state : {"playing", "paused", "lyrics", "idle"})
            for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(1080, 1920)})
                all.push_back({scene, state, size});
    return all;
}

std::string sceneCaseName(const testing::TestParamInfo<SceneCase>& row)
{
    return row.param.scene + "_" + row.param.state + "_" + std::to_string(row.param.size.width()) + "x"
        + std::to_string(row.param.size.height());
}

INSTANTIATE_TEST_SUITE_P(Scenes, InstalledScenes, testing::ValuesIn(sceneCases()), sceneCaseName);

// "Up next" shows only in the last 30 s of a track, and not in the first seconds after a track change: a
// picture with the next track differs from one without exactly then.
TEST_F(Composition, UpNextShowsInTheLastHalfMinuteAfterTheHold)
{
    const struct {
        const char* position;
        const char* timeMs;
        bool shown;
    } rows[] = {{"225", "9000", true}, {"100", "9000", false}, {"225", "2500", false}};
    for (const auto& row : rows) {
        const QStringList inputs = kTrack
            + QStringList {"--set", "Duration=245", "--set", QStringLiteral("Position=") + row.position, "--set",
                "State=false", "--artwork", kData + "/sunset.png", "--time-ms", row.timeMs};
        ASSERT_EQ(render(QSize(1280, 720), file("without.png"), inputs).exitCode, 0);
        const Render with = render(QSize(1280, 720), file("with.png"),
            inputs + QStringList {"--set", "NextSong=Paper Lanterns", "--set", "NextArtist=Ana Ruiz"});
        ASSERT_EQ(with.exitCode, 0) << with.errors.toStdString();
        // Under the progress bar's times, beside the cover: where it stands (the layout's slow wander moves
        // other edges by a pixel between two pictures, so only this part is compared).
        const QRect below(640, 720 * 72 / 100, 1280 * 45 / 100, 720 * 13 / 100);
        int count = 0;
        strongDifferences(load(file("with.png")).copy(below), load(file("without.png")).copy(below), &count);
        if (row.shown)
            EXPECT_GT(count, 200) << "no up next at " << row.position << " s";
        else
            EXPECT_LT(count, 30) << "up next at " << row.position << " s after " << row.timeMs << " ms";
    }
}

} // namespace
