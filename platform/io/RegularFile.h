// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QByteArray>

#include <cstdint>
#include <sys/stat.h>

namespace platform::io {

// Why a file a player (or a track beside it) names was not read.
enum class FileRefusal {
    none,
    unreadable, // stat failed: `error` says why (no such file is the common case)
    notRegular, // a device, FIFO, folder, ... before or after opening
    cannotOpen, // `error` says why
    tooLarge, // `status.st_size` is over the limit
    readFailed, // `error` says why
    grew, // it grew past the limit while it was read
};

struct RegularFileRead {
    FileRefusal refusal = FileRefusal::none;
    int error = 0; // errno, for the refusals that have one
    struct stat status { }; // of the opened file, once it is open
    QByteArray bytes; // the whole file, when nothing was refused
};

// The whole of the file at `path` (encoded as the file system names it), when it is a regular file of at most
// `maxBytes`. Only regular files: a device would never end, a FIFO would block the open. Asked before opening
// (opening some devices has effects of its own), opened without blocking, and asked again once open, since the
// path may have been swapped in between; one byte more than allowed is read, so a file that grows is caught.
RegularFileRead readRegularFile(const QByteArray& path, std::int64_t maxBytes);

} // namespace platform::io
