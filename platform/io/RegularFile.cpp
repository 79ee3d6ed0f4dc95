// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/io/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::io {

// Reads a file in one pass of stat, open, fstat and a read loop, where each step can end the call
// through the same refusal path. A refusal empties the bytes but keeps the last status, so the
// caller can still see the size of a file that was too large.
RegularFileRead readRegularFile(const QByteArray& path, std::int64_t maxBytes)
{
    RegularFileRead read;
    const auto refuse = [&read](FileRefusal why, int error = 0) {
        read.refusal = why;
        read.error = error;
        read.bytes.clear();
        return read;
    };
    if (::stat(path.constData(), &read.status) != 0)
        return refuse(FileRefusal::unreadable, errno);
    if (!S_ISREG(read.status.st_mode))
        return refuse(FileRefusal::notRegular);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(FileRefusal::cannotOpen, errno);
    // Closes the descriptor on every return from here on.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer {fd};
    if (::fstat(fd, &read.status) != 0 || !S_ISREG(read.status.st_mode))
        return refuse(FileRefusal::notRegular);
    if (read.status.st_size > maxBytes)
        return refuse(FileRefusal::tooLarge);
    // With a limit of 100 and a file of 100 bytes the buffer holds 101; if that last byte gets
    // filled, the file grew.
    read.bytes.resize(static_cast<qsizetype>(std::min<std::int64_t>(read.status.st_size, maxBytes) + 1));
    qsizetype filled = 0;
    // A read may deliver less than asked, so it repeats until the buffer is full or the file ends.
    while (filled < read.bytes.size()) {
        const ssize_t got = ::read(fd, read.bytes.data() + filled, static_cast<size_t>(read.bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(FileRefusal::readFailed, errno);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return refuse(FileRefusal::grew);
    read.bytes.truncate(filled);
    return read;
}

} // namespace platform::io
