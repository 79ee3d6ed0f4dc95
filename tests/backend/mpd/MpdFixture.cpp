// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "MpdFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <mpd/client.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <thread>

namespace players_test {

// Makes small FLAC tracks with sox and TagLib, drives an MPD server through libmpdclient, and
// records what the client under test reports. MpdRemote holds one blocking connection, and its
// commands run only while connected() is true. ClientWatch owns the client and hands it a callback
// that appends a snapshot to the history, raises a counter and wakes waiters. The waiting methods
// compare that counter under the same mutex, so a change that falls between a check and the wait
// is still noticed. Tracks must be written before updateDatabase(), and the database must know
// them before queue() can add them.
bool writeTrack(const QString& musicFolder, const TrackFile& track)
{
    const QString path = QDir(musicFolder).filePath(track.path);
    QDir().mkpath(QFileInfo(path).path());
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
            path, QStringLiteral("synth"), QString::number(track.seconds), QStringLiteral("sine"),
            QStringLiteral("440")});
    // waitForFinished also returns false when sox could not be started, so a machine without it
    // ends here as well, not only a run that fails or takes over 30 seconds.
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0) {
        std::fprintf(stderr, "sox failed: %s\n", sox.readAllStandardError().constData());
        return false;
    }
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    TagLib::Ogg::XiphComment* tags = file.xiphComment(true);
    // An empty value writes no field at all, so a track can lack a tag. The final true replaces
    // fields of the same key instead of adding a second one.
    const auto set = [tags](const char* key, const QString& value) {
        if (!value.isEmpty())
            tags->addField(key, TagLib::String(value.toStdString(), TagLib::String::UTF8), true);
    };
    set("TITLE", track.title);
    set("ARTIST", track.artist);
    set("ALBUM", track.album);
    if (!track.embeddedCover.isEmpty()) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setData(
            TagLib::ByteVector(track.embeddedCover.constData(), static_cast<unsigned>(track.embeddedCover.size())));
        // The file takes ownership of the picture here, so it must not be deleted in this
        // function.
        file.addPicture(picture);
    }
    return file.save();
}

QByteArray pngOf(unsigned rgb, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    // fromRgb ignores the alpha bits, so 0xff0000 gives opaque red.
    image.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

MpdRemote::MpdRemote(int port, const QString& password)
{
    connection_ = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 10000);
    // libmpdclient reports a failed connection through the error state of a non-null object, so
    // both are checked before the password is sent.
    if (connection_ && mpd_connection_get_error(connection_) == MPD_ERROR_SUCCESS && !password.isEmpty())
        mpd_run_password(connection_, password.toUtf8().constData());
}

MpdRemote::~MpdRemote()
{
    if (connection_)
        mpd_connection_free(connection_);
}

bool MpdRemote::connected() const
{
    // libmpdclient keeps an error until it is cleared, and no method here clears it. After one
    // failed command, such as adding an unknown song, this stays false and the later commands
    // return false without being sent.
    return connection_ && mpd_connection_get_error(connection_) == MPD_ERROR_SUCCESS;
}

bool MpdRemote::updateDatabase()
{
    // A null path updates the whole music folder. The call returns the job's id, and 0 means
    // failure.
    if (!connected() || mpd_run_update(connection_, nullptr) == 0)
        return false;
    // Polled: an idle for the database event could begin after the update has already ended. Bounded.
    for (int round = 0; round < 2000; ++round) {
        mpd_status* status = mpd_run_status(connection_);
        if (!status)
            return false;
        // The id is 0 once no update is running. With 2000 rounds and 10 ms of sleep in each, the
        // loop gives up after about 20 seconds.
        const bool updating = mpd_status_get_update_id(status) != 0;
        mpd_status_free(status);
        if (!updating)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool MpdRemote::queue(const std::vector<QString>& uris)
{
    if (!connected() || !mpd_run_clear(connection_))
        return false;
    // Stops at the first song refused, leaving those before it queued. An empty list just clears
    // the queue and succeeds.
    for (const QString& uri : uris)
        if (!mpd_run_add(connection_, uri.toUtf8().constData()))
            return false;
    return true;
}

bool MpdRemote::play(int position)
{
    return connected() && mpd_run_play_pos(connection_, static_cast<unsigned>(position));
}

bool MpdRemote::pause(bool paused)
{
    return connected() && mpd_run_pause(connection_, paused);
}

bool MpdRemote::seekTo(double seconds)
{
    // The false makes the position absolute within the current song, not relative to the elapsed
    // time.
    return connected() && mpd_run_seek_current(connection_, static_cast<float>(seconds), false);
}

bool MpdRemote::next()
{
    return connected() && mpd_run_next(connection_);
}

bool MpdRemote::stop()
{
    return connected() && mpd_run_stop(connection_);
}

std::optional<std::int64_t> MpdRemote::elapsedMs()
{
    if (!connected())
        return std::nullopt;
    mpd_status* status = mpd_run_status(connection_);
    if (!status)
        return std::nullopt;
    const std::int64_t elapsed = mpd_status_get_elapsed_ms(status);
    mpd_status_free(status);
    return elapsed;
}

ClientWatch::ClientWatch(platform::mpd::ClientOptions options)
{
    client_ = std::make_unique<platform::mpd::Client>(std::move(options), [this] {
        // Still null while the client is being built: such an early change is counted but adds
        // nothing to the history.
        platform::mpd::Client* client = watched_.load();
        std::optional<platform::mpd::Snapshot> seen;
        if (client)
            seen = client->snapshot();
        std::lock_guard lock(mutex_);
        if (seen)
            history_.push_back(std::move(*seen));
        ++changes_;
        changed_.notify_all();
    });
    watched_ = client_.get();
}

std::vector<platform::mpd::Snapshot> ClientWatch::history() const
{
    std::lock_guard lock(mutex_);
    return history_;
}

ClientWatch::~ClientWatch()
{
    // Cleared first, so that a callback starting during the client's destruction no longer asks it
    // for a snapshot. The client is then destroyed while the mutex and condition variable its
    // callback uses still exist.
    watched_ = nullptr;
    client_.reset();
}

bool ClientWatch::waitFor(
    const std::function<bool(const platform::mpd::Snapshot&)>& condition, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // Read before the condition is tested. If it is 4 and a change makes it 5 during the test,
        // the wait below returns at once and the condition is tested again.
        const std::uint64_t seen = changes_;
        // The condition runs unlocked: the callback can record changes meanwhile, and the
        // condition itself may call history() or lines(), which take this non-recursive mutex.
        lock.unlock();
        const bool met = condition(client_->snapshot());
        lock.lock();
        if (met)
            return true;
        if (!changed_.wait_until(lock, until, [&] { return changes_ != seen; }))
            return false;
    }
}

std::vector<std::string> ClientWatch::lines()
{
    std::lock_guard lock(mutex_);
    for (auto& line : client_->takeLines())
        lines_.push_back(std::move(line));
    return lines_;
}

bool ClientWatch::waitForLines(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        const std::uint64_t seen = changes_;
        // Lines taken from the client are kept in lines_, which lines() shares, so `count` is the
        // total since the start and not the number of new lines.
        for (auto& line : client_->takeLines())
            lines_.push_back(std::move(line));
        if (lines_.size() >= count)
            return true;
        if (!changed_.wait_until(lock, until, [&] { return changes_ != seen; }))
            return false;
    }
}

platform::mpd::ClientOptions optionsFor(int port, std::string password)
{
    platform::mpd::ClientOptions options;
    options.server = {"127.0.0.1", port, std::move(password)};
    options.retryFirstMs = 50;
    options.retryMostMs = 200;
    return options;
}

} // namespace players_test
