/*
 * Owns the tray icon and its two menus, and decides which picture the icon shows. make() has to
 * run before a click or an enabled state can have a visible effect, but the picture, its text and
 * its type are recorded even without an icon, so they can be read at any time. refreshIcon picks
 * between the busy picture, a static picture and the version, and passes the version on to
 * setStatusBarImage.
 */
#include "menu/StatusItem.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/settings/Preferences.h"
#include "menu/MainMenu.h"
#include "menu/StatusItemImage.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/TrayWatch.h"
#include "ui/MenuBarImageGenerator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

StatusItem::StatusItem(MainMenu& owner) : m_owner(owner) {}

// Later calls return the existing icon and do not run beforeShow again, so handlers connected
// there are connected once.
QSystemTrayIcon* StatusItem::make(const std::function<void()>& beforeShow)
{
    if (m_icon)
        return m_icon;
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("StatusMenu"));
    m_richMenu = new QMenu();
    m_richMenu->setObjectName(QStringLiteral("RichStatusMenu"));
    // The menus are created without a parent, so the owner's destroyed signal is what frees them;
    // the icon is simply the owner's child.
    QObject::connect(&m_owner, &QObject::destroyed, m_menu, &QObject::deleteLater);
    QObject::connect(&m_owner, &QObject::destroyed, m_richMenu, &QObject::deleteLater);
    m_icon = new QSystemTrayIcon(StatusItemImage::programIcon(), &m_owner);
    m_icon->setToolTip(QStringLiteral("Karstwell"));
    QObject::connect(m_icon, &QSystemTrayIcon::activated, &m_owner,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             click();
                     });
    if (beforeShow)
        beforeShow();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
    // A tray that starts after the program (or comes back) gets the icon then.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto* watch = new platform::TrayWatch({&QSystemTrayIcon::isSystemTrayAvailable}, m_icon);
        QObject::connect(watch, &platform::TrayWatch::trayAppeared, m_icon, [item = m_icon] {
            // Qt ignores show() on an icon it already counts as visible, so hiding it first is
            // what makes it register with the new tray.
            item->hide();
            item->show();
        });
    }
    return m_icon;
}

bool StatusItem::setEnabled(bool enabled)
{
    // The flag is stored before the check for an icon, because click() and isEnabled() read it
    // whether or not an icon exists.
    m_enabled = enabled;
    if (!m_icon)
        return false;
    // The exported (plain) menu goes to the tray host; a click pops the rich one that Qt draws
    // itself.
    m_icon->setContextMenu(enabled ? m_menu : nullptr);
    return true;
}

void StatusItem::click()
{
    if (!m_enabled || !m_richMenu)
        return;
    m_richMenu->popup(QCursor::pos());
    m_richMenu->activateWindow();
}

void StatusItem::closeMenus()
{
    for (QMenu* menu : {m_menu, m_richMenu})
        if (menu && menu->isVisible())
            menu->hide();
}

void StatusItem::refreshIcon(Container* c)
{
    PhpEnvironments* envs = c ? c->phpEnvs.get() : nullptr;
    const auto show = [this](const QImage& image) {
        m_iconImage = image;
        if (m_icon)
            m_icon->setIcon(QIcon(QPixmap::fromImage(image)));
    };
    // Busy wins over every preference. The text is cleared here, so the next version shown counts
    // as a change and is logged again, even if it is the same one.
    if (envs && envs->isBusy()) {
        Log::perf(QStringLiteral("Refreshing icon: currently busy"));
        m_iconText.clear();
        show(StatusItemImage::busy().pixmap(64).toImage());
        return;
    }
    Log::perf(QStringLiteral("Refreshing icon: no longer busy"));
    Preferences* prefs = c ? c->preferences.get() : nullptr;
    if (prefs && !prefs->isEnabled(PreferenceName::shouldDisplayDynamicIcon)) {
        // The version is hidden: the icon the setting names stands alone.
        m_iconText.clear();
        const QString type =
            prefs->cachedText(PreferenceName::iconTypeToDisplay).value_or(QStringLiteral("php"));
        m_iconType = type;
        show(StatusItemImage::forIconType(type).pixmap(64).toImage());
        return;
    }
    m_iconType.clear();
    const auto& install = envs ? envs->currentInstall() : nullptr;
    // Stays in place when no PHP is linked or its version is unknown, so the icon still has
    // something to show.
    QString text = QStringLiteral("???");
    if (install && install->version)
        text = prefs && prefs->isEnabled(PreferenceName::fullPhpVersionDynamicIcon)
                   ? install->version->fullText()
                   : install->version->shortText();
    setStatusBarImage(c, text);
}

void StatusItem::setStatusBarImage(Container* c, const QString& version)
{
    Preferences* prefs = c ? c->preferences.get() : nullptr;
    const std::optional<QString> iconType =
        prefs ? prefs->cachedText(PreferenceName::iconTypeToDisplay) : std::nullopt;
    // Refreshes often repeat the same version; the log gets a line just when the text differs from
    // the last one.
    if (m_iconText != version)
        Log::info(QStringLiteral("The status item shows PHP ") + version + QLatin1Char('.'));
    m_iconText = version;
    // Two pictures are made from one version: this one is kept for iconImage(), while the tray
    // gets its own badge below. An unset icon type is not "none", so it takes the variant with an
    // icon.
    m_iconImage = iconType == QStringLiteral("none") ? MenuBarImageGenerator::textToImage(version)
                                                     : MenuBarImageGenerator::textWithIcon(version, prefs);
    if (m_icon) {
        // Tray hosts draw on dark and light panels alike: the text becomes a badge there.
        m_icon->setIcon(StatusItemImage::forText(version));
        m_icon->setToolTip(QStringLiteral("Karstwell: PHP ") + version);
    }
}
