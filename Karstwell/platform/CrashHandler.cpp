#include "platform/CrashHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <algorithm>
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
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The handler was installed to run once; the default action ends the process.
    ::raise(signal);
}

void copyInto(char* target, size_t size, const QByteArray& text)
{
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
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 could not be created").arg(folder);
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return QStringLiteral("the folder %1 could not be made private").arg(folder);
    const QString path = QStringLiteral("%1/crash-%2-%3.txt")
                             .arg(folder)
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid());
    copyInto(reportPath, sizeof(reportPath), QFile::encodeName(path));
    copyInto(versionText, sizeof(versionText), version.toUtf8());

    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        if (::sigaction(signal, &action, nullptr) != 0)
            return QStringLiteral("the handler for %1 could not be installed").arg(QLatin1String(signalName(signal)));
    return {};
}

QStringList pendingReports(const QString& folder)
{
    // The names are matched here rather than by a name filter, which would start the pattern
    // engine (and fault in its code) on every start for a folder that is nearly always empty.
    QStringList reports;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1String("crash-")) && name.endsWith(QLatin1String(".txt")))
            reports << entry.absoluteFilePath();
    }
    return reports;
}

QString load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("the report could not be read: ") + file.errorString()).toStdString());
    return QString::fromUtf8(file.readAll());
}

void purge(const QString& path)
{
    QFile::remove(path);
}

} // namespace CrashHandler
