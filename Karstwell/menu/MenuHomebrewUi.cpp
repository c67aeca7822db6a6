/*
 * Passes the requests of Homebrew work on to the shared menu and the desktop. Refreshes and
 * switches are awaited, so the caller resumes once the menu's own work has ended. When a folder or
 * file cannot be opened, the reason goes to the log and then to an alert.
 */
#include "menu/MenuHomebrewUi.h"

#include "KwAlert/KwAlert.h"
#include "core/Log.h"
#include "core/settings/Localization.h"
#include "menu/MainMenu.h"
#include "platform/Opener.h"

#include <QDir>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

QCoro::Task<> MenuHomebrewUi::refreshActiveInstallation()
{
    co_await MainMenu::shared().refreshActiveInstallation();
}

QCoro::Task<> MenuHomebrewUi::switchToPhpVersion(QString version, bool silently)
{
    co_await MainMenu::shared().switchToPhpVersionAsync(version, silently);
}

void MenuHomebrewUi::rebuildMenu()
{
    MainMenu::shared().rebuild();
}

namespace {
// Says so when a location could not be shown, from the event loop so the menu item returns first.
void showNotOpened(const QString& title, const QString& path, const QString& reason)
{
    Log::warn(title + QStringLiteral(": ") + path + QStringLiteral(" (") + reason + QLatin1Char(')'));
    // The application is the context object because this free function has no menu to tie the
    // alert to.
    QTimer::singleShot(0, qApp, [title, path, reason] {
        KwAlert()
            .withInformation(title, path, reason)
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
    });
}
} // namespace

void MenuHomebrewUi::revealInFileManager(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const QFileInfo info(path);
    // A path that is not a folder leads to its parent: "/etc/php/8.2/php.ini" opens
    // "/etc/php/8.2". This holds for a missing file too, so only a missing parent, or a missing
    // folder's missing parent, is reported below.
    const QString folder = info.isDir() ? path : info.absolutePath();
    const QString title = QStringLiteral("The folder could not be shown");
    if (!QFileInfo(folder).isDir()) {
        showNotOpened(title, folder, QStringLiteral("There is no such folder on this computer."));
        return;
    }
    if (!platform::openFolder(folder))
        showNotOpened(title, folder, QStringLiteral("The file manager could not be started."));
}

void MenuHomebrewUi::openFile(const QString& path)
{
    if (!platform::openFile(path))
        showNotOpened(QStringLiteral("The file could not be opened"), path,
                      QStringLiteral("No application could be started for it."));
}
