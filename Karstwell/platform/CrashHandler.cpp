/*
 * Writes a text report when a fatal signal hits the process, and lets a later run list, read,
 * delete or set aside such reports. install() does beforehand what does not belong in a signal
 * handler: it makes the folder, fixes the report's path and version in static buffers and provides
 * a separate stack. onFatalSignal() works from those buffers and then lets the signal end the
 * process. The functions for later runs share no memory with it; the folder and the file name
 * pattern are what connects them.
 */
#include "platform/CrashHandler.h"

#include "platform/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared before any signal, in fixed buffers.
char reportPath[4096];
char versionText[128];
char alternateStack[64 * 1024];

void writeText(int fd, const char* text)
{
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

void writeNumber(int fd, long long value)
{
    char digits[32];
    int at = sizeof(digits) - 1;
    digits[at] = '\0';
    const bool negative = value < 0;
    // Negating as unsigned also holds for the lowest long long, whose signed negation would
    // overflow. Digits fill the buffer from its end: -42 puts '2' at 30, '4' at 29 and '-' at 28,
    // where the text then starts.
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest && at > 1);
    if (negative)
        digits[--at] = '-';
    writeText(fd, digits + at);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void onFatalSignal(int signal)
{
    // O_EXCL refuses a name that is already taken, even by a link. When the open fails there is no
    // report, but the signal is still raised again.
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Karstwell crash report\nSignal: ");
        writeNumber(fd, signal);
        writeText(fd, " (");
        writeText(fd, signalName(signal));
        writeText(fd, ")\nTime: ");
        writeNumber(fd, static_cast<long long>(::time(nullptr)));
        writeText(fd, "\nVersion: ");
        writeText(fd, versionText);
        writeText(fd, "\nProcess: ");
        writeNumber(fd, ::getpid());
        writeText(fd, "\nBacktrace:\n");
        void* frames[64];
        // At most 64 frames, innermost first. backtrace_symbols_fd writes straight to the
        // descriptor, where backtrace_symbols would allocate memory.
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The handler was installed to run once; the default action ends the process.
    ::raise(signal);
}

void copyInto(char* target, size_t size, const QByteArray& text)
{
    // Longer text is cut to leave room for the terminator: 200 bytes into a buffer of 128 keep
    // 127. The size must be at least 1, or the subtraction wraps.
    const size_t length = std::min(size - 1, size_t(text.size()));
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

} // namespace

namespace CrashHandler {

QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/karstwell/crash-reports");
}

QString install(const QString& folder, const QString& version)
{
    // The reports' folder (and every folder made on the way to it) is private from its first moment.
    if (const QString failure = platform::makePrivateFolder(folder); !failure.isEmpty())
        return QStringLiteral("the folder %1 could not be made private: %2").arg(folder, failure);
    // The time in the name is that of install(), not of the crash, which the report's Time line
    // gives. pendingReports() looks for this prefix and ending, so change them together.
    const QString path = QStringLiteral("%1/crash-%2-%3.txt")
                             .arg(folder)
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid());
    copyInto(reportPath, sizeof(reportPath), QFile::encodeName(path));
    copyInto(versionText, sizeof(versionText), version.toUtf8());

    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // The alternate stack serves the thread that calls install(), while the handlers set below
    // apply to the whole process.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND restores the default action before the handler runs, so its raise() does not
    // enter it again. SA_ONSTACK gives it room to run when the fault is an exhausted stack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A failure returns at once and leaves the handlers set so far in place.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        if (::sigaction(signal, &action, nullptr) != 0)
            return QStringLiteral("the handler for %1 could not be installed").arg(QLatin1String(signalName(signal)));
    return {};
}

QStringList pendingReports(const QString& folder)
{
    // The names are matched here rather than by a name filter, which would start the pattern
    // engine (and fault in its code) on every start for a folder that is nearly always empty.
    struct Entry
    {
        QString path;
        qint64 modified;
    };
    QList<Entry> entries;
    // Without QDir::System, FIFOs, devices and broken links would be missing from the list.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("crash-")) || !name.endsWith(QLatin1String(".txt")))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info;
        // lstat() judges the entry itself, so a link to a folder stays listed. An entry that
        // vanished since the listing is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        // In nanoseconds, so reports from the same second still sort by age: 5 s and 20 ns become
        // 5000000020.
        entries.append({path, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    QStringList reports;
    for (const Entry& entry : entries)
        reports << entry.path;
    return reports;
}

QString load(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NOFOLLOW applies to the last component only and yields the ELOOP tested below. O_NONBLOCK
    // lets a FIFO without a writer open at once, so that the type check can refuse it.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            throw RefusedReport("the report is a link");
        throw std::runtime_error(std::string("the report could not be read: ") + std::strerror(error));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    // Asks the open descriptor rather than the path, so what is checked is what is read, even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        throw std::runtime_error(std::string("the report could not be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw RefusedReport("the report is not a regular file");
    if (info.st_size > maximumReportSize)
        throw RefusedReport("the report is larger than 1 MiB");
    // The file may grow while it is read: never past the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("the report could not be read: ") + std::strerror(errno));
        if (n == 0)
            break;
        // Checked before appending: exactly 1048576 bytes pass, one more is refused.
        if (bytes.size() + n > maximumReportSize)
            throw RefusedReport("the report is larger than 1 MiB");
        bytes.append(buffer, n);
    }
    return QString::fromUtf8(bytes);
}

void purge(const QString& path)
{
    QFile::remove(path);
}

bool setAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    // rename() moves the entry itself, a link as a link.
    for (int n = 0; n < 100; ++n) {
        // Tries ".set-aside", then ".set-aside-1" up to "-99". None of these ends in ".txt", so
        // pendingReports() no longer lists the file.
        const QByteArray to = from + ".set-aside" + (n == 0 ? QByteArray() : "-" + QByteArray::number(n));
        struct stat info;
        // rename() would silently replace an existing file, so taken names are passed over first.
        if (::lstat(to.constData(), &info) == 0)
            continue;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

} // namespace CrashHandler
