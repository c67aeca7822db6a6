#include "menu/MainMenu.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "php/PhpConfigurationFile.h"
#include "php/PhpEnvironments.h"
#include "php/Xdebug.h"
#include "ui/XdebugMenuItem.h"

#include <exception>

MainMenu& MainMenu::shared()
{
    static MainMenu* instance = new MainMenu();
    return *instance;
}

void MainMenu::rebuild()
{
    Q_EMIT rebuilt();
}

namespace {

// A menu action has nobody to report to but the log.
QCoro::Task<> toggleFromMenu(QString mode)
{
    try {
        co_await MainMenu::shared().toggleXdebugMode(mode);
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Could not change the Xdebug mode: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::err(QStringLiteral("Could not change the Xdebug mode."));
    }
}

} // namespace

void MainMenu::toggleXdebugModeWithSender(XdebugMenuItem* sender)
{
    if (sender)
        toggleFromMenu(sender->mode);
}

QCoro::Task<> MainMenu::toggleXdebugMode(QString mode)
{
    const std::shared_ptr<Container> container = App::shared().container;
    if (!container || !container->phpEnvs)
        co_return;
    const QString key = QStringLiteral("xdebug.mode");
    std::shared_ptr<PhpConfigurationFile> file = container->phpEnvs->getConfigFile(key);
    if (!file)
        throw PhpConfigurationFile::ReplacementError(PhpConfigurationFile::ReplacementErrors::missingFile);

    QStringList modes = Xdebug::activeModes(file.get());
    const qsizetype at = modes.indexOf(mode);
    if (at >= 0)
        modes.removeAt(at);
    else
        modes.append(mode);
    const QString value = modes.isEmpty() ? QStringLiteral("off") : modes.join(QLatin1Char(','));

    co_await file->replace(key, value);
    rebuild();
}
