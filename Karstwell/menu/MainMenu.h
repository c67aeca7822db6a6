#pragma once

#include "php/PhpStatusMenu.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>

class Container;
class QMenu;
class QSystemTrayIcon;
class XdebugMenuItem;

// The status-menu controller: rebuilds the menu, reloads the active PHP installation and switches
// the linked PHP version on request. It reaches the services through the application's container.
class MainMenu : public QObject, public PhpStatusMenu
{
    Q_OBJECT
public:
    static MainMenu& shared();
    // For tests: a fresh controller in place of the shared one.
    static void resetForTesting();

    QObject* menuObject() override { return this; }

    // Builds the menu anew from the current state.
    void rebuild() override;

    // The status item: the tray icon showing the linked version. Made on first use with its
    // menu disabled; the start-up sequence enables it at ready.
    QSystemTrayIcon* statusItem();
    bool hasStatusItem() const { return m_statusItem != nullptr; }
    void setStatusItemEnabled(bool enabled);
    bool isStatusItemEnabled() const { return m_statusItemEnabled; }
    // Shows the busy picture while the PHP environments are busy, else the linked version.
    void refreshIcon();
    // The text the icon shows now ("8.4", "…" while busy, "?" without a linked PHP).
    QString iconText() const { return m_iconText; }
    // Opens the status menu as a click on the item would (the global hot key does this).
    void clickStatusItem();
    QMenu* statusMenu() const { return m_menu; }

    // Starts, without waiting for it, a reload of the active installation followed by a rebuild,
    // with the busy state on meanwhile.
    void reloadKarstwellMenuInBackground() override;

    // Reloads the active installation unless something busy is under way; of overlapping
    // refreshes only the last one started is applied. Then rebuilds the menu.
    QCoro::Task<> refreshActiveInstallation() override;

    // Switches the linked PHP to the given major.minor version when it is installed; otherwise
    // tells the user it is unavailable and switches nothing.
    void switchToAnyPhpVersion(const QString& version, bool silently) override;

    // The status menu's ordinary switch (busy state, notifications, counter); until it is wired
    // a request is only announced through switchRequested.
    std::function<void(const QString& version)> switchHandler;
    bool shouldSwitchSilently = false;

    // The action of the Xdebug mode items: turns the item's mode on or off in "xdebug.mode".
    Q_SLOT void toggleXdebugModeWithSender(XdebugMenuItem* sender);
    // The work of that action: the mode's first occurrence is removed when active, otherwise the
    // mode is appended; an empty list is written as "off". Uses the application's container.
    QCoro::Task<> toggleXdebugMode(QString mode);

    int rebuildCount() const { return m_rebuildCount; }

Q_SIGNALS:
    // After every rebuild.
    void rebuilt();
    // A switch of the linked PHP version was started.
    void switchRequested(const QString& version, bool silently);
    // The background reload ran to its end.
    void reloadedInBackground();

private:
    MainMenu() = default;
    QCoro::Task<> reloadInBackground();
    void showSwitchUnavailable(const QString& version);

    void fillStatusMenu();

    int m_rebuildCount = 0;
    QSystemTrayIcon* m_statusItem = nullptr;
    QMenu* m_menu = nullptr;
    bool m_statusItemEnabled = false;
    QString m_iconText;
    QUuid m_activeInstallationRefreshID;
};
