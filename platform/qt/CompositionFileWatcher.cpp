// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/CompositionFileWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace platform::qt {

namespace {

// Long enough to gather one save's events, short enough that an author sees the save at once.
constexpr int kSettleMs = 150;
// A composition's folder holds a handful of files; the watch stops at this many.
constexpr int kMaximumWatchedFiles = 256;

} // namespace

CompositionFileWatcher::CompositionFileWatcher(
    const QString& compositionPath, std::function<void()> saved, QObject* parent)
    : QObject(parent)
    , folder_(QFileInfo(compositionPath).absolutePath())
    , saved_(std::move(saved))
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        watchFolder();
        saved_();
    });
    const auto changed = [this] { settle_.start(); };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    watchFolder();
}

void CompositionFileWatcher::watchFolder()
{
    if (!watcher_.directories().contains(folder_))
        watcher_.addPath(folder_);
    const QStringList watched = watcher_.files();
    const QFileInfoList entries = QDir(folder_).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QStringList added;
    for (const QFileInfo& entry : entries) {
        if (watched.size() + added.size() >= kMaximumWatchedFiles)
            break;
        if (!watched.contains(entry.absoluteFilePath()))
            added.push_back(entry.absoluteFilePath());
    }
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

} // namespace platform::qt
