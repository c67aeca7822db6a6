#include "menu/MenuHomebrewUi.h"

#include "core/Log.h"
#include "menu/MainMenu.h"
#include "platform/Opener.h"

#include <QDir>
#include <QFileInfo>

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

void MenuHomebrewUi::revealInFileManager(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const QFileInfo info(path);
    const QString folder = info.isDir() ? path : info.absolutePath();
    if (!platform::openFolder(folder))
        Log::warn(QStringLiteral("Could not show ") + folder + QStringLiteral(" in the file manager."));
}

void MenuHomebrewUi::openFile(const QString& path)
{
    if (!platform::openFile(path))
        Log::warn(QStringLiteral("Could not open ") + path + QLatin1Char('.'));
}
