/*
 * Opens the path first and asks questions afterwards: type and size come from fstat on the open
 * descriptor, so they describe the very file the loop then reads, whatever happens to the path
 * meanwhile. Failures leave through small lambdas that fill in whichever outputs the caller asked
 * for.
 */
#include "core/files/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize, QString* problem, bool* refused)
{
    if (refused)
        *refused = false;
    const auto fail = [problem](const QString& reason) -> std::optional<QByteArray> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    const auto refuse = [&fail, refused](const QString& reason) {
        if (refused)
            *refused = true;
        return fail(reason);
    };
    const auto failWithErrno = [&fail](int error) { return fail(QString::fromLocal8Bit(std::strerror(error))); };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failWithErrno(errno);
    // Closes the descriptor on every return below. The errno passed to failWithErrno is read
    // before this destructor runs, so close() cannot change it.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failWithErrno(errno);
    // A folder counts as unreadable: `refused` stays false, unlike for a FIFO or a device.
    if (S_ISDIR(st.st_mode))
        return fail(QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("it is not a regular file"));
    const QString tooLarge = QStringLiteral("it is larger than %1 MiB").arg(maximumSize / (1024 * 1024));
    if (st.st_size > maximumSize)
        return refuse(tooLarge);
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The file may grow while it is read: never past the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno(errno);
        }
        if (n == 0)
            break;
        // Tested before appending: a file of exactly maximumSize bytes passes, one byte more drops
        // everything read so far.
        if (bytes.size() + n > maximumSize)
            return refuse(tooLarge);
        bytes.append(buffer, n);
    }
    return bytes;
}
