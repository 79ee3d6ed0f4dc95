#include "platform/lyrics/LyricsCache.h"
#include "platform/lyrics/LyricsLogging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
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

QString LyricsCache::pathOf(const QString& key) const
{
    return directory_ + QLatin1Char('/') + key + kSuffix;
}

std::optional<CachedAnswer> LyricsCache::find(const QString& key)
{
    std::lock_guard lock(mutex_);
    QFile file(pathOf(key));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.read(limits_.maxEntryBytes + 1);
    CachedAnswer answer;
    if (content.size() <= limits_.maxEntryBytes && content.startsWith(kHeader)) {
        const QByteArray rest = content.mid(kHeader.size());
        if (rest.startsWith(kFound) || rest == kNone) {
            answer.found = rest.startsWith(kFound);
            if (answer.found)
                answer.text = rest.mid(kFound.size());
            // Used now: the least recently used entries are the first to go.
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            return answer;
        }
    }
    lyricsLog(QStringLiteral("cache entry %1 is damaged - removed").arg(file.fileName()));
    file.close();
    file.remove();
    return std::nullopt;
}

bool LyricsCache::store(const QString& key, const CachedAnswer& answer)
{
    std::lock_guard lock(mutex_);
    if (!QDir().mkpath(directory_)) {
        lyricsLog(QStringLiteral("cannot make the cache folder %1").arg(directory_));
        return false;
    }
    QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray content = kHeader + (answer.found ? kFound + answer.text : kNone);
    if (content.size() > limits_.maxEntryBytes)
        return false;
    // Written aside and renamed, so that a reader never sees half an entry.
    QSaveFile file(pathOf(key));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        lyricsLog(QStringLiteral("cannot write the cache entry %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    trim();
    return true;
}

void LyricsCache::trim()
{
    QFileInfoList entries
        = QDir(directory_).entryInfoList({QLatin1Char('*') + kSuffix}, QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    // Newest first: keep from the front while both bounds hold (the newest entry always stays).
    std::int64_t total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        total += entries[i].size();
        if (i > 0 && (i >= limits_.maxEntries || total > limits_.maxBytes))
            QFile::remove(entries[i].absoluteFilePath());
    }
}

} // namespace platform::lyrics
