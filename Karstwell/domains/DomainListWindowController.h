#pragma once

#include "core/Durations.h"
#include "ui/KSWindowController.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Container;
class DomainListVC;
class DomainListSidebarView;
class QLineEdit;
class QSplitter;

// The one domain list window: a toolbar with add, reload and search, the filter sidebar beside
// the table, and the sheets that add a site or a proxy. The rest of the program reaches it
// through the static functions, which work whether or not the window was ever made.
class DomainListWindowController : public KSWindowController
{
    Q_OBJECT
public:
    // Replacements for the static functions, for tests of the callers; empty parts are ignored.
    struct Hooks
    {
        // Opens the window (or brings it to the front); the flag skips the certificate prompt.
        std::function<void(bool skipCertificatePrompt)> show;
        // Whether the window is open now.
        std::function<bool()> isOpen;
        // Reloads the open list's domains in the background.
        std::function<void()> reloadDomains;
    };
    static void show(bool skipCertificatePrompt);
    static bool isOpen();
    static void reloadDomains();
    static void setHooks(Hooks hooks);

    // Makes the window and files it with the window coordinator.
    static DomainListWindowController* create();
    // The filed controller, if any.
    static DomainListWindowController* current();

    // How the folder to link is chosen; tests put their own in (an empty answer cancels). Without
    // one: this computer's folder dialog, or on a machine that lives in memory a chooser of its
    // own folders.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;
    static void setFolderChooser(FolderChooser chooser);
    static inline std::chrono::milliseconds searchDelay = 150ms;
    // Told of the selected row's menu and its title, for the application menu's Sites entry.
    using ContextMenuObserver = std::function<void(QMenu* menu, const QString& title)>;
    static inline ContextMenuObserver contextMenuObserver;

    QString windowName() const override { return QStringLiteral("DomainList"); }
    void windowWillClose() override;

    DomainListVC* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    DomainListSidebarView* sidebar() const { return m_sidebar; }
    QSplitter* splitter() const { return m_splitter; }
    // The sheet on the window now, if any.
    QDialog* sheet() const { return m_sheet; }

    void showSelectDomainTypeSheet();
    void chooseFolderToLink();
    void showAddSiteSheet(const QString& path);
    void showAddProxySheet();
    void setSidebarCollapsed(bool collapsed);
    bool sidebarCollapsed() const;

private:
    DomainListWindowController();
    void present(QDialog* sheet);
    bool rememberSidebar() const;
    bool domainExists(const QString& name) const;
    QString tld() const;

    DomainListVC* m_list = nullptr;
    // The container the window was opened over; the list works over the same one.
    const std::shared_ptr<Container> m_container;
    DomainListSidebarView* m_sidebar = nullptr;
    QSplitter* m_splitter = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer m_searchTimer;
    QPointer<QDialog> m_sheet;
};
