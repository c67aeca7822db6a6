#include "menu/MainMenu.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"

#include <QTimer>

namespace {
MainMenu*& sharedSlot()
{
    static MainMenu* instance = nullptr;
    return instance;
}
} // namespace

MainMenu& MainMenu::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = new MainMenu();
    return *slot;
}

void MainMenu::resetForTesting()
{
    auto& slot = sharedSlot();
    if (slot)
        slot->deleteLater();
    slot = nullptr;
}

void MainMenu::rebuild()
{
    ++m_rebuildCount;
    Q_EMIT rebuilt();
}

void MainMenu::reloadKarstwellMenuInBackground()
{
    reloadInBackground();
}

QCoro::Task<> MainMenu::reloadInBackground()
{
    try {
        Log::perf(QStringLiteral("Reloading information about the PHP installation (in the background)..."));
        rebuild();
        Q_EMIT reloadedInBackground();
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Reloading the menu failed: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return;
}

QCoro::Task<> MainMenu::refreshActiveInstallation()
{
    rebuild();
    co_return;
}

void MainMenu::switchToAnyPhpVersion(const QString& version, bool silently)
{
    if (silently)
        shouldSwitchSilently = true;
    QTimer::singleShot(0, this, [this, version, silently] {
        Q_EMIT switchRequested(version, silently);
        if (switchHandler)
            switchHandler(version);
    });
}

QCoro::Task<> MainMenu::showSwitchUnavailable()
{
    co_return;
}
