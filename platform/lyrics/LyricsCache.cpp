// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/lyrics/LyricsCache.h"
#include "platform/lyrics/LyricsLogging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::lyrics {

namespace {

const QByteArray kHeader = QByteArrayLiteral("ravezavo lyrics 1\n");
const QByteArray kFound = QByteArrayLiteral("found\n");
const QByteArray kNone = QByteArrayLiteral("none\n");
const QString kSuffix = QStringLiteral(".entry");

} // namespace

LyricsCache::LyricsCache(QString directory, Limits limits)
    : directory_(std::move(directory))
    , limits_(limits)
{
}

QString LyricsCache::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The base directory specification ignores a relative path here.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/ravezavo/lyrics");
}

QString LyricsCache::keyFor(const QString& server, const QString& title, const QString& artist, const QString& album,
    std::int64_t durationSeconds)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {server, title, artist, album, QString::number(durationSeconds)}) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

LyricsCache::~LyricsCache()
{
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

int LyricsCache::folder(bool create)
{
    if (folderFd_ >= 0 || refused_)
        return folderFd_;
    const QByteArray path = QFile::encodeName(directory_);
    if (create) {
        // The folders above belong to the user's cache; only our own folder must be exactly ours.
        QDir().mkpath(QFileInfo(directory_).path());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
            lyricsLog(QStringLiteral("cannot make the cache folder %1: %2")
                          .arg(directory_, QString::fromLocal8Bit(std::strerror(errno))));
            return -1;
        }
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1; // not made yet: nothing cached
        refused_ = true;
        lyricsLog(QStringLiteral("the cache folder %1 cannot be used (%2) - lyrics are not cached")
                      .arg(directory_, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        refused_ = true;
        lyricsLog(QStringLiteral("the cache folder %1 is not this user's own - lyrics are not cached").arg(directory_));
        return -1;
    }
    // Through the descriptor, not the name: a link put in its place later changes nothing.
    if ((info.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    folderFd_ = fd;
    return folderFd_;
}

void LyricsCache::removeDamaged(const QByteArray& name)
{
    lyricsLog(QStringLiteral("cache entry %1/%2 is damaged - removed").arg(directory_, QString::fromLatin1(name)));
    // Removes the name itself: a link goes, whatever it points at stays.
    ::unlinkat(folderFd_, name.constData(), 0);
}

std::optional<CachedAnswer> LyricsCache::find(const QString& key)
{
    std::lock_guard lock(mutex_);
    const int dir = folder(false);
    if (dir < 0)
        return std::nullopt;
    const QByteArray name = (key + kSuffix).toLatin1();
    struct stat info { };
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // Only a regular file of its own is an entry: a link, a FIFO or a device is never opened.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        removeDamaged(name);
        return std::nullopt;
    }
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened { };
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
        if (fd >= 0)
            ::close(fd);
        removeDamaged(name);
        return std::nullopt;
    }
    QByteArray content(qsizetype(limits_.maxEntryBytes + 1), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, std::size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    content.truncate(got);
    CachedAnswer answer;
    if (content.size() <= limits_.maxEntryBytes && content.startsWith(kHeader)) {
        const QByteArray rest = content.mid(kHeader.size());
        if (rest.startsWith(kFound) || rest == kNone) {
            answer.found = rest.startsWith(kFound);
            if (answer.found)
                answer.text = rest.mid(kFound.size());
            // Used now: the least recently used entries are the first to go.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
            ::futimens(fd, times);
            ::close(fd);
            return answer;
        }
    }
    ::close(fd);
    removeDamaged(name);
    return std::nullopt;
}

bool LyricsCache::store(const QString& key, const CachedAnswer& answer)
{
    std::lock_guard lock(mutex_);
    const int dir = folder(true);
    if (dir < 0)
        return false;
    QByteArray content = kHeader + (answer.found ? kFound + answer.text : kNone);
    if (content.size() > limits_.maxEntryBytes)
        return false;
    // Written under a name of its own and renamed, so that a reader never sees half an entry and the rename
    // replaces whatever had the entry's name (a link included) instead of writing through it.
    const QByteArray name = (key + kSuffix).toLatin1();
    const QByteArray temporary = "." + name + "." + QByteArray::number(::getpid()) + ".tmp";
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            ::unlinkat(dir, temporary.constData(), 0); // left by an earlier run of this process id
    }
    bool written = fd >= 0;
    int error = written ? 0 : errno;
    for (qsizetype done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, std::size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno;
            written = false;
            break;
        }
        done += n;
    }
    if (fd >= 0 && ::close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        if (fd >= 0)
            ::unlinkat(dir, temporary.constData(), 0);
        lyricsLog(QStringLiteral("cannot write the cache entry %1/%2: %3")
                      .arg(directory_, QString::fromLatin1(name), QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    trim();
    return true;
}

void LyricsCache::trim()
{
    struct Entry {
        QByteArray name;
        struct timespec modified;
        std::int64_t size;
    };
    std::vector<Entry> entries;
    // A descriptor of its own: reading the folder moves its offset.
    const int listing = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!stream) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    const QByteArray suffix = kSuffix.toLatin1();
    while (const dirent* item = ::readdir(stream)) {
        const QByteArray name(item->d_name);
        struct stat info { };
        if (!name.endsWith(suffix) || name.startsWith('.')
            || ::fstatat(folderFd_, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries.push_back({name, info.st_mtim, std::int64_t(info.st_size)});
    }
    ::closedir(stream);
    // Newest first: keep from the front while both bounds hold (the newest entry always stays).
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                      : a.modified.tv_nsec > b.modified.tv_nsec;
    });
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        total += entries[i].size;
        if (i > 0 && (std::int64_t(i) >= limits_.maxEntries || total > limits_.maxBytes))
            ::unlinkat(folderFd_, entries[i].name.constData(), 0);
    }
}

} // namespace platform::lyrics
