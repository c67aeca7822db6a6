#pragma once

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace platform {

// Hands all the bytes to the descriptor, however many writes that takes. 0 when all were
// written, else the error that stopped it (EIO for a write that wrote nothing).
inline int writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += n;
    }
    return 0;
}

} // namespace platform
