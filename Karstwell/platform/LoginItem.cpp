/*
 * Starts the program at login by keeping a desktop entry in the user's autostart folder. The file
 * itself is the only state: enabling writes it, disabling removes it, and the query looks for it,
 * all through the same path function. Failures to write or remove it are thrown as Error.
 */
#include "platform/LoginItem.h"

#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

QString loginItemPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/karstwell.desktop");
}

bool isLoginItemEnabled()
{
    // The content is not read, so an entry edited to be inactive still counts as enabled.
    return QFileInfo(loginItemPath()).isFile();
}

QString desktopEntryExec(const QString& executable)
{
    QString escaped;
    // Escapes for the quoted argument come first, then their backslashes are doubled: `a$b`
    // becomes `a\$b`, then `a\\$b`.
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // The desktop-entry format reads backslashes once more in a string value.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A single percent sign would start a field code such as %f.
    escaped.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

void enableLoginItem(const QString& executable)
{
    const QString program = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    const QString path = loginItemPath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw Error(QStringLiteral("Could not create the autostart folder for ") + path);
    // QSaveFile replaces the target on commit, so a failed write leaves an earlier entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Karstwell\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopEntryExec(program));
    file.write(entry.toUtf8());
    if (!file.commit())
        throw Error(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
}

void disableLoginItem()
{
    const QString path = loginItemPath();
    // Disabling twice is not an error.
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        throw Error(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + file.errorString());
}

} // namespace platform
