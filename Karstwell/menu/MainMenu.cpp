#include "menu/MainMenu.h"

#include "KwAlert/KwAlert.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/Xdebug.h"
#include "php/ini/XdebugMenuItem.h"

#include "menu/StatusItemImage.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <exception>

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

PhpStatusMenu& PhpStatusMenu::shared()
{
    return MainMenu::shared();
}

void MainMenu::resetForTesting()
{
    auto& slot = sharedSlot();
    if (slot)
        slot->deleteLater();
    slot = nullptr;
}

QSystemTrayIcon* MainMenu::statusItem()
{
    if (m_statusItem)
        return m_statusItem;
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("StatusMenu"));
    m_statusItem = new QSystemTrayIcon(StatusItemImage::programIcon(), this);
    m_statusItem->setToolTip(QStringLiteral("Karstwell"));
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            clickStatusItem();
    });
    fillStatusMenu();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_statusItem->show();
    return m_statusItem;
}

void MainMenu::setStatusItemEnabled(bool enabled)
{
    m_statusItemEnabled = enabled;
    if (!m_statusItem)
        return;
    // A disabled item has no menu to open.
    m_statusItem->setContextMenu(enabled ? m_menu : nullptr);
    fillStatusMenu();
}

void MainMenu::refreshIcon()
{
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    const std::shared_ptr<PhpEnvironments> phpEnvs = container ? container->phpEnvs : nullptr;
    if (phpEnvs && phpEnvs->isBusy()) {
        m_iconText = QStringLiteral("…");
        if (m_statusItem)
            m_statusItem->setIcon(StatusItemImage::busy());
        return;
    }
    const std::shared_ptr<ActivePhpInstallation> install = phpEnvs ? phpEnvs->currentInstall() : nullptr;
    m_iconText = install && install->version ? install->version->shortText() : QStringLiteral("?");
    if (m_statusItem) {
        m_statusItem->setIcon(StatusItemImage::forText(m_iconText));
        m_statusItem->setToolTip(QStringLiteral("Karstwell: PHP ") + m_iconText);
    }
}

void MainMenu::clickStatusItem()
{
    if (!m_statusItemEnabled || !m_menu)
        return;
    m_menu->popup(QCursor::pos());
    m_menu->activateWindow();
}

void MainMenu::fillStatusMenu()
{
    if (!m_menu)
        return;
    m_menu->clear();
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    const std::shared_ptr<PhpEnvironments> phpEnvs = container ? container->phpEnvs : nullptr;
    const std::shared_ptr<ActivePhpInstallation> install = phpEnvs ? phpEnvs->currentInstall() : nullptr;
    QAction* header = m_menu->addAction(install && install->version
                                            ? localized(QStringLiteral("mi_php_version")).arg(install->version->text())
                                            : localized(QStringLiteral("mi_no_php_linked")));
    header->setEnabled(false);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(localized(QStringLiteral("mi_quit")));
    quit->setObjectName(QStringLiteral("quitItem"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    for (QAction* action : m_menu->actions())
        if (action != header)
            action->setEnabled(m_statusItemEnabled);
}

void MainMenu::rebuild()
{
    ++m_rebuildCount;
    fillStatusMenu();
    Q_EMIT rebuilt();
}

void MainMenu::reloadKarstwellMenuInBackground()
{
    reloadInBackground();
}

QCoro::Task<> MainMenu::reloadInBackground()
{
    // Nobody awaits this: it ends its own failures, and keeps the services it started with.
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    const std::shared_ptr<PhpEnvironments> phpEnvs = container ? container->phpEnvs : nullptr;
    const QPointer<MainMenu> self(this); // a test may replace the controller meanwhile
    // A switch or another reload that is already busy owns the busy state: it ends it, not we.
    const bool ownsBusy = phpEnvs && !phpEnvs->isBusy();
    try {
        if (ownsBusy)
            phpEnvs->setBusy(true);
        Log::perf(QStringLiteral("Reloading information about the PHP installation (in the background)..."));
        if (phpEnvs)
            phpEnvs->setCurrentInstall(co_await ActivePhpInstallation::load(container.get()));
        if (self)
            rebuild();
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Reloading the menu failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log::err(QStringLiteral("Reloading the menu failed."));
    }
    if (ownsBusy)
        phpEnvs->setBusy(false);
    if (self)
        Q_EMIT reloadedInBackground();
}

QCoro::Task<> MainMenu::refreshActiveInstallation()
{
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    const std::shared_ptr<PhpEnvironments> phpEnvs = container ? container->phpEnvs : nullptr;
    if (!phpEnvs) {
        rebuild();
        co_return;
    }
    if (phpEnvs->isBusy()) {
        Log::perf(QStringLiteral("Skipping version refresh due to busy status!"));
        co_return;
    }
    const QUuid refresh = QUuid::createUuid();
    m_activeInstallationRefreshID = refresh;
    const std::shared_ptr<ActivePhpInstallation> before = phpEnvs->currentInstall();
    const QPointer<MainMenu> self(this);
    std::shared_ptr<ActivePhpInstallation> loaded = co_await ActivePhpInstallation::load(container.get());
    // Only the latest refresh may apply its result, and never over a switch or another writer.
    if (!self || m_activeInstallationRefreshID != refresh || phpEnvs->isBusy() ||
        phpEnvs->currentInstall() != before)
        co_return;
    phpEnvs->setCurrentInstall(std::move(loaded));
    rebuild();
}

void MainMenu::switchToAnyPhpVersion(const QString& version, bool silently)
{
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    const bool available =
        container && container->phpEnvs && container->phpEnvs->availablePhpVersions().contains(version);
    // Only a switch that happens is silent; marking a refused one would mute the next switch.
    if (silently && available)
        shouldSwitchSilently = true;
    QTimer::singleShot(0, this, [this, version, silently, available] {
        if (!available) {
            showSwitchUnavailable(version);
            return;
        }
        Q_EMIT switchRequested(version, silently);
        if (switchHandler)
            switchHandler(version);
    });
}

void MainMenu::showSwitchUnavailable(const QString& version)
{
    KwAlert()
        .withInformation(localized(QStringLiteral("alert.php_switch_unavailable.title")),
                         localized(QStringLiteral("alert.php_switch_unavailable.subtitle")).arg(version),
                         QString())
        .withPrimary(localized(QStringLiteral("alert.php_switch_unavailable.ok")))
        .show(KwAlertUrgency::bringToFront);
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
    const std::shared_ptr<Container> container = ProgramState::shared().container;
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
