// The render command, run as a program: what it writes, and how it fails.
#ifdef RAVEZAVO_RENDER_COMPOSITION

#include "TestImages.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// What one run of the program left behind. The status stays -1 unless the program exited by
// itself, so a crash or a timeout matches none of the expected codes 0, 1 and 2.
struct ToolRun {
    int status = -1;
    QString standardOutput;
    QString standardError;
};

class RenderCompositionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString file(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    // An empty name gives the data folder with its trailing slash, which the failure test relies
    // on when it fills in "@data/".
    static QString fixture(const char* name)
    {
        return QStringLiteral(RAVEZAVO_VIEW_TEST_DATA "/") + QString::fromLatin1(name);
    }

    // Runs the program to its end and collects its exit code and both output streams. A timeout is
    // reported with ADD_FAILURE because the fatal assertions cannot be used in a function that
    // returns a value; the caller then gets the status -1.
    ToolRun run(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(RAVEZAVO_RENDER_COMPOSITION), arguments);
        ToolRun result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed process to go away, so that the QProcess is not destroyed while
            // its program still runs.
            process.waitForFinished(5000);
            ADD_FAILURE() << "render-composition did not finish within a minute";
            return result;
        }
        // The exit code means something only after a normal exit, so a crash is mapped to -1.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
        result.standardError = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // A fresh folder for each test, deleted with the fixture, so no picture from an earlier run
    // can be mistaken for a new one.
    QTemporaryDir folder;
};

TEST_F(RenderCompositionTest, DrawsTheArtworkAtTheGivenSize)
{
    // The cover has the same 5:3 shape as the 200x120 output, so its quarters should fill the
    // output's quarters: (20, 20) lies well inside the top left one and (180, 100) well inside the
    // bottom right one.
    QImage cover = viewtests::quarters(100, 60);
    ASSERT_TRUE(cover.save(file("cover.jpg"), "JPEG", 95));
    const ToolRun result = run({"--composition", fixture("artwork.qtz"), "--size", "200x120", "--artwork",
        file("cover.jpg"), "--out", file("out.png"), "--print-count", "--fail-on-warning"});
    ASSERT_EQ(result.status, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, "Count=0\n");
    const QImage out(file("out.png"));
    ASSERT_EQ(out.size(), QSize(200, 120));
    const QColor topLeft = out.pixelColor(20, 20);
    const QColor bottomRight = out.pixelColor(180, 100);
    // Bounds instead of exact colours, since the cover went through lossy JPEG.
    EXPECT_GT(topLeft.red(), 200);
    EXPECT_LT(topLeft.blue(), 60);
    EXPECT_GT(bottomRight.red(), 200);
    EXPECT_GT(bottomRight.green(), 200);
    EXPECT_LT(bottomRight.blue(), 60);
}

TEST_F(RenderCompositionTest, StepsRunInOrderAndTimeMovesTheScene)
{
    // The order of the arguments matters here: the snapshot has to be taken before State is set,
    // and the 2600 ms have to pass before the final picture is written.
    const ToolRun result = run({"--composition", fixture("moving.qtz"), "--size", "200x10", "--snapshot",
        file("before.png"), "--set", "State=true", "--time-ms", "2600", "--out", file("after.png"), "--print-count"});
    ASSERT_EQ(result.status, 0) << result.standardError.toStdString();
    // Before State was set nothing moved; after the animation's two seconds the bar spans the picture.
    EXPECT_EQ(QImage(file("before.png")).pixelColor(190, 5), QColor(Qt::black));
    EXPECT_EQ(QImage(file("after.png")).pixelColor(190, 5), QColor(Qt::white));
    // The composition's Timer counted in real time too (every half second).
    const int count = result.standardOutput.trimmed().mid(6).toInt();
    // Dropping the six characters of "Count=" leaves the number, and text that is no number
    // becomes 0 and fails too. In 2.6 s a half-second timer can fire five times; asking for three
    // leaves room for a slow machine.
    EXPECT_GE(count, 3) << result.standardOutput.toStdString();
}

// On the stepped clock the animation, the Timer and the scene's own time all move by the steps, not by the
// wall clock: after 2.6 s of steps the bar is full and the half-second Timer has fired exactly five times,
// however long the run took; a composition's steppedTime has moved on by the same 2.6 s.
TEST_F(RenderCompositionTest, TheSteppedClockMovesAnimationsTimersAndTheScenesTime)
{
    const ToolRun moving = run({"--composition", fixture("moving.qtz"), "--size", "200x10", "--stepped-clock",
        "--snapshot", file("before.png"), "--set", "State=true", "--time-ms", "2600", "--out", file("after.png"),
        "--print-count"});
    ASSERT_EQ(moving.status, 0) << moving.standardError.toStdString();
    EXPECT_EQ(QImage(file("before.png")).pixelColor(190, 5), QColor(Qt::black));
    EXPECT_EQ(QImage(file("after.png")).pixelColor(190, 5), QColor(Qt::white));
    // 2600 ms hold five whole periods of 500 ms, and the sixth would end at 3000 ms. The count can
    // be exact here because the steps do not depend on the machine's speed.
    EXPECT_EQ(moving.standardOutput, "Count=5\n");

    const ToolRun timed
        = run({"--composition", fixture("stepped-time.qtz"), "--size", "20x20", "--stepped-clock", "--wait-ms", "1000",
            "--snapshot", file("at1.png"), "--time-ms", "1600", "--out", file("out.png"), "--print-count"});
    ASSERT_EQ(timed.status, 0) << timed.standardError.toStdString();
    // The wait and the later time add up: 1000 ms and 1600 ms make the 2.6 s that the count of 26
    // stands for.
    EXPECT_EQ(timed.standardOutput, "Count=26\n");
    // On the wall clock nobody sets the scene's steppedTime.
    const ToolRun wall = run({"--composition", fixture("stepped-time.qtz"), "--size", "20x20", "--time-ms", "200",
        "--out", file("wall.png"), "--print-count"});
    ASSERT_EQ(wall.status, 0) << wall.standardError.toStdString();
    EXPECT_EQ(wall.standardOutput, "Count=0\n");
}

// A command line that must fail, with the exit code and a piece of the error text to expect. The
// rows are built before any fixture exists, so they cannot know the temporary folder and write
// "@tmp/" in its place.
struct FailureCase {
    const char* name;
    QStringList arguments; // "@data/" stands for the fixtures folder
    int status;
    const char* says;
};

// Test names say which row failed, not its bytes.
void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class RenderCompositionFailureTest : public RenderCompositionTest,
                                     public ::testing::WithParamInterface<FailureCase> { };

TEST_P(RenderCompositionFailureTest, ExitsAndSaysWhy)
{
    QStringList arguments;
    // Each argument is copied because replace() changes the string in place and the row itself is
    // const. "@tmp/x.png" becomes the path of x.png in this test's folder.
    for (QString argument : GetParam().arguments)
        arguments << argument.replace(QStringLiteral("@data/"), fixture(""))
                         .replace(QStringLiteral("@tmp/"), folder.path() + "/");
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.standardError.toStdString();
    // Looks for a fragment only, so the rest of the message can be reworded without breaking the
    // row.
    EXPECT_TRUE(result.standardError.contains(QString::fromUtf8(GetParam().says)))
        << result.standardError.toStdString();
}

// Rows with status 1 have a well-formed command line whose work fails: loading, a warning made
// fatal, artwork that is no picture, or an output folder that was never created. Rows with status
// 2 have a command line that is itself wrong, and there the message must name the option or input
// at fault, such as "--size" for a width of zero.
INSTANTIATE_TEST_SUITE_P(CommandLines, RenderCompositionFailureTest,
    ::testing::Values(FailureCase {"does_not_compile",
                          {"--composition", "@data/does-not-compile.qtz", "--out", "@tmp/x.png"}, 1, "failed to load"},
        FailureCase {"warning_with_fail_on_warning",
            {"--composition", "@data/warns.qtz", "--out", "@tmp/x.png", "--fail-on-warning"}, 1, "warning"},
        FailureCase {"artwork_no_picture",
            {"--composition", "@data/artwork.qtz", "--out", "@tmp/x.png", "--artwork", "@data/warns.qtz"}, 1,
            "no picture"},
        FailureCase {"unwritable_out", {"--composition", "@data/artwork.qtz", "--out", "@tmp/no/such/folder/x.png"}, 1,
            "cannot write"},
        FailureCase {"no_composition", {"--out", "@tmp/x.png"}, 2, "--composition"},
        FailureCase {
            "bad_size", {"--composition", "@data/artwork.qtz", "--out", "@tmp/x.png", "--size", "0x10"}, 2, "--size"},
        FailureCase {"unknown_input", {"--composition", "@data/artwork.qtz", "--out", "@tmp/x.png", "--set", "Genre=x"},
            2, "Genre"},
        FailureCase {"number_input_with_text",
            {"--composition", "@data/artwork.qtz", "--out", "@tmp/x.png", "--set", "Position=soon"}, 2, "Position"},
        FailureCase {"unknown_option", {"--composition", "@data/artwork.qtz", "--out", "@tmp/x.png", "--colour"}, 2,
            "--colour"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

#endif
