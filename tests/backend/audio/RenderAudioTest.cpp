// render-composition --audio: a sound file drives the audio inputs without a sound server.

#include "TestSignals.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct RenderRun {
    int exitCode = -1;
    QString out;
    QString err;
};

RenderRun render(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(RAVEZAVO_RENDER_COMPOSITION), arguments);
    RenderRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Three seconds of a 120 BPM click train: five or six beats reach the composition, and the picture taken
// on a click shows the level.
TEST(RenderAudio, FileDrivesTheInputs)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("clicks.wav"));
    writeWav(wav.toStdString(), tone(440, 1.0) + clicks(120, 3));
    const QString picture = dir.filePath(QStringLiteral("out.png"));
    const auto run = render({QStringLiteral("--composition"),
        QStringLiteral(RAVEZAVO_AUDIO_TEST_DATA "/beat-count.qtz"), QStringLiteral("--size"), QStringLiteral("64x64"),
        QStringLiteral("--audio"), wav, QStringLiteral("--wait-ms"), QStringLiteral("800"),
        QStringLiteral("--snapshot"), picture, QStringLiteral("--wait-ms"), QStringLiteral("3400"),
        QStringLiteral("--print-count"), QStringLiteral("--out"), dir.filePath(QStringLiteral("end.png"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const int count = run.out.section(u'=', 1).trimmed().toInt();
    EXPECT_GE(count, 5) << run.out.toStdString();
    EXPECT_LE(count, 8) << run.out.toStdString();
    EXPECT_EQ(QImage(picture).pixelColor(32, 32), QColor(Qt::white)) << "the tone's level did not show";
}

struct BadFileRow {
    const char* name;
    QByteArray contents; // empty: no file at all
};

class RenderAudioBadFile : public ::testing::TestWithParam<BadFileRow> { };

// A file that is not a sound (or not there) is a clear error, not a crash or a silent run.
TEST_P(RenderAudioBadFile, IsAnError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sound.wav"));
    if (!GetParam().contents.isEmpty()) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(GetParam().contents);
    }
    const auto run = render({QStringLiteral("--composition"),
        QStringLiteral(RAVEZAVO_AUDIO_TEST_DATA "/beat-count.qtz"), QStringLiteral("--size"), QStringLiteral("64x64"),
        QStringLiteral("--audio"), file, QStringLiteral("--out"), dir.filePath(QStringLiteral("out.png"))});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot play"))) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, RenderAudioBadFile,
    ::testing::Values(BadFileRow {"missing", {}}, BadFileRow {"text", "this is no sound at all\n"},
        BadFileRow {"truncatedHeader", QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
