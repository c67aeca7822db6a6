#pragma once

#include <QImage>
#include <QString>
#include <functional>

class Container;
class MainMenu;
class QMenu;
class QSystemTrayIcon;

// The status item: the tray icon, its picture (the linked version, the busy picture or the
// chosen static icon) and the two menus it hosts (the plain one tray hosts export, the rich one
// Qt draws on a click). What the menus hold is the controller's business.
class StatusItem
{
public:
    explicit StatusItem(MainMenu& owner);

    // Makes the menus and the icon once; `beforeShow` runs after they exist and before the icon
    // is shown, so the menus can be wired and filled first.
    QSystemTrayIcon* make(const std::function<void()>& beforeShow);
    QSystemTrayIcon* icon() const { return m_icon; }
    bool exists() const { return m_icon != nullptr; }
    // A disabled item has no menu to open. Answers whether an item exists to follow.
    bool setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    QMenu* plainMenu() const { return m_menu; }
    QMenu* richMenu() const { return m_richMenu; }
    // Opens the rich menu under the pointer, as a click on the icon does.
    void click();
    // Hides whichever of the menus is open.
    void closeMenus();

    // The busy picture while the PHP environments are busy, else the static picture or the
    // linked version, as the container's preferences choose.
    void refreshIcon(Container* container);
    void setStatusBarImage(Container* container, const QString& version);
    QString iconText() const { return m_iconText; }
    const QImage& iconImage() const { return m_iconImage; }
    QString iconType() const { return m_iconType; }

private:
    MainMenu& m_owner;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_richMenu = nullptr;
    bool m_enabled = false;
    QString m_iconText;
    QString m_iconType;
    QImage m_iconImage;
};
