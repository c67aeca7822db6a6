/*
 * Answers questions about the machine, the user and the shell whose answers differ between macOS
 * and Linux. The branches are chosen at compile time, except in sudoersFolder(), which takes the
 * layout as an argument and so can answer for either system. A lookup that finds nothing returns
 * an empty value.
 */
#include "platform/Platform.h"

#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

QString machineName()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return {};
    // The field as bytes up to its last non-zero byte, read as Latin-1.
    const char* field = name.machine;
    size_t length = sizeof(name.machine);
    // Counting back from the end stays inside the array even if the field has no terminating zero;
    // a field of zeros only gives an empty text.
    while (length > 0 && field[length - 1] == '\0')
        --length;
    return QString::fromLatin1(field, static_cast<qsizetype>(length));
}

QString configuredLoginShell()
{
#ifdef Q_OS_MACOS
    return shellRunReturningOutput(QStringLiteral("dscl . -read ~/ UserShell | sed 's/UserShell: //'")).trimmed();
#else
    // The entry lies in storage that the next user lookup may overwrite, so the shell is copied
    // out at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell).trimmed();
    return {};
#endif
}

QByteArray loginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no limit; 1024 bytes is then the first try.
    QByteArray buffer(size > 0 ? size : 1024, Qt::Uninitialized);
    while (true) {
        passwd entry{};
        passwd* found = nullptr;
        // This asks for the effective user, while configuredLoginShell() asks for the real one;
        // the two differ in a set-user-ID run.
        const int error = getpwuid_r(geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found);
        // ERANGE means the buffer was too small. From 1024 bytes it doubles up to ten times, to
        // 1048576; if that is still too small, the result is empty.
        if (error == ERANGE && buffer.size() < (1 << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_name)
            return {};
        // pw_name points into buffer, so the name must be copied before the buffer goes.
        return QByteArray(found->pw_name);
    }
}

QString standardPath()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
#else
    return QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
#endif
}

QString pathHelperOutput()
{
#ifdef Q_OS_MACOS
    ChildProcess helper({QStringLiteral("/usr/libexec/path_helper"), {QStringLiteral("-s")}, std::nullopt, false, false});
    helper.start();
    QByteArray out;
    helper.drain(
        [&out](ChildProcess::Channel, const QByteArray& data) {
            out += data;
            return true;
        },
        ChildProcess::Until::outputEndsAndExited, std::nullopt);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(out);
    // Output that is not valid UTF-8 gives an empty text instead of one with replacement
    // characters.
    return decoder.hasError() ? QString() : text;
#else
    return QStringLiteral("PATH=\"") + standardPath() + QStringLiteral("\"; export PATH;");
#endif
}

QString shellLauncher()
{
    static const QString launcher = [] {
#ifdef Q_OS_MACOS
        return QStringLiteral("/bin/sh");
#else
        // Links are followed to the real file: /usr/bin/dash leads to /bin/bash, and /usr/bin/bash
        // keeps /bin/sh. An unresolvable /bin/sh gives an empty path and so /bin/bash.
        const QString canonical = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();
        return canonical.endsWith(QLatin1String("bash")) ? QStringLiteral("/bin/sh") : QStringLiteral("/bin/bash");
#endif
    }();
    return launcher;
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena's free pages, not only the top of the main heap.
    malloc_trim(0);
#endif
}

SystemLayout systemLayout()
{
#ifdef Q_OS_MACOS
    return SystemLayout::macOS;
#else
    return SystemLayout::gnuLinux;
#endif
}

QString sudoersFolder(SystemLayout layout)
{
    return layout == SystemLayout::macOS ? QStringLiteral("/private/etc/sudoers.d") : QStringLiteral("/etc/sudoers.d");
}

} // namespace platform
