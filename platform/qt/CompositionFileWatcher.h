// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace platform::qt {

// Tells when a composition file or any file of its folder was saved (the setting watch-composition). A
// save is often several events (an editor writes a temporary file and renames it over the old one, which
// also ends a watch on the old file), so they are gathered for a moment and the folder is looked at again.
class CompositionFileWatcher final : public QObject {
    Q_OBJECT
public:
    CompositionFileWatcher(const QString& compositionPath, std::function<void()> saved, QObject* parent = nullptr);

private:
    void watchFolder();

    QString folder_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::function<void()> saved_;
};

} // namespace platform::qt
