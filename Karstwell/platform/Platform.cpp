#include "platform/Platform.h"

#include "core/ProcessRunners.h"

#include <QFile>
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
    while (length > 0 && field[length - 1] == '\0')
        --length;
    return QString::fromLatin1(field, static_cast<qsizetype>(length));
}

QString configuredLoginShell()
{
#ifdef Q_OS_MACOS
    return shellRunReturningOutput(QStringLiteral("dscl . -read ~/ UserShell | sed 's/UserShell: //'")).trimmed();
#else
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell).trimmed();
    return {};
#endif
}

QString idCommand()
{
    return QFile::exists(QStringLiteral("/usr/bin/id")) ? QStringLiteral("/usr/bin/id") : QStringLiteral("id");
}

QString systemDefaultPath()
{
#ifdef Q_OS_MACOS
    // path_helper prints: PATH="..."; export PATH;
    const QString out = shellRunReturningOutput(QStringLiteral("/usr/libexec/path_helper -s"));
    const qsizetype start = out.indexOf(QLatin1String("PATH=\""));
    if (start >= 0) {
        const qsizetype from = start + 6;
        const qsizetype end = out.indexOf(QLatin1Char('"'), from);
        if (end > from)
            return out.mid(from, end - from);
    }
    return {};
#else
    return QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
#endif
}

} // namespace platform
