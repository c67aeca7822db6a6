/*
 * Builds and runs the window that shows the domain list beside its filter sidebar, with a toolbar
 * for searching, reloading and adding domains. The static functions go first to replaceable hooks,
 * then to the one controller registered with the window coordinator. Typed text reaches the list
 * after a short delay, while sidebar choices reach it directly. Adding a domain runs through a
 * chain of sheets: pick a kind, pick a folder for a link, fill in the details, then run the Valet
 * command as work started on the list. Sheets and commands can end after the controller is gone,
 * so their later steps check for it first.
 */
#include "domains/DomainListWindowController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "core/settings/UserDefaults.h"
#include "core/testing/TestableFileSystem.h"
#include "domains/AddProxySheet.h"
#include "domains/AddSiteSheet.h"
#include "domains/DomainListSidebarView.h"
#include "domains/DomainListVC.h"
#include "domains/FolderChooserDialog.h"
#include "domains/SelectDomainTypeSheet.h"
#include "ui/WindowCoordinator.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>

namespace {

// Returns a reference to the one slot, so setHooks() can assign through it. The static is made on
// first use and therefore doesn't depend on the order in which other globals are initialised.
DomainListWindowController::Hooks& hooks()
{
    static DomainListWindowController::Hooks slot;
    return slot;
}

DomainListWindowController::FolderChooser& folderChooser()
{
    static DomainListWindowController::FolderChooser chooser;
    return chooser;
}

// Both keys name values already saved in the user's defaults; changing one makes the saved sidebar
// state or window frame unreachable.
const QString collapsedKey = QStringLiteral("domain_list_sidebar_collapsed");
const QString frameKey = QStringLiteral("domainListWindow");

} // namespace

// Replaces the whole set at once. Each static function tests its own hook, so one left empty falls
// through to the real behaviour.
void DomainListWindowController::setHooks(Hooks replacement)
{
    hooks() = std::move(replacement);
}

void DomainListWindowController::setFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

// Null until create() has registered a controller, so callers test the result.
DomainListWindowController* DomainListWindowController::current()
{
    return WindowCoordinator::shared().controller<DomainListWindowController>();
}

// Reuses the registered controller or makes one. Without a hook, a container must exist first,
// because the constructor takes it from the program state.
void DomainListWindowController::show(bool skipCertificatePrompt)
{
    if (hooks().show) {
        hooks().show(skipCertificatePrompt);
        return;
    }
    if (!ProgramState::shared().container) {
        Log::info(QStringLiteral("The domain list is not available before the program is set up."));
        return;
    }
    DomainListWindowController* controller = current();
    if (!controller)
        controller = create();
    // Set before the window is shown, so the list already has it when its show event arrives. The
    // flag is only ever raised here: a later call with false leaves it as it was.
    if (skipCertificatePrompt)
        controller->list()->shouldSkipAutomaticCertificateRenewalPrompt = true;
    controller->showWindow();
    WindowCoordinator::shared().bringToFront<DomainListWindowController>();
    // The application menu offers the selected domain's actions again.
    if (contextMenuObserver)
        contextMenuObserver(controller->list()->contextMenu(), controller->list()->contextMenuTitle());
}

bool DomainListWindowController::isOpen()
{
    if (hooks().isOpen)
        return hooks().isOpen();
    const DomainListWindowController* controller = current();
    // A controller whose window is hidden counts as not open.
    return controller && controller->window() && controller->window()->isVisible();
}

// Without a controller there is no list to bring up to date, and the call does nothing.
void DomainListWindowController::reloadDomains()
{
    if (hooks().reloadDomains) {
        hooks().reloadDomains();
        return;
    }
    if (DomainListWindowController* controller = current())
        controller->list()->reloadDomains();
}

DomainListWindowController* DomainListWindowController::create()
{
    // Registering is what lets current() find this controller on the next call; without it show()
    // would build another window each time.
    auto* controller = new DomainListWindowController();
    WindowCoordinator::shared().setController(controller);
    return controller;
}

DomainListWindowController::DomainListWindowController() : m_container(ProgramState::shared().container)
{
    Container* container = m_container.get();
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("domainListWindow"));
    window->setWindowTitle(localized(QStringLiteral("domain_list.title")));
    window->setMinimumSize(620, 300);
    window->resize(1000, 460);

    auto* toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("domainListToolbar"));
    toolbar->setMovable(false);
    QAction* toggle = toolbar->addAction(QStringLiteral("Sidebar"));
    toggle->setObjectName(QStringLiteral("toggleSidebar"));
    QAction* add = toolbar->addAction(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("Add Link"));
    add->setObjectName(QStringLiteral("domainListAddLink"));
    QAction* reload = toolbar->addAction(QIcon::fromTheme(QStringLiteral("view-refresh")), QStringLiteral("Reload"));
    reload->setObjectName(QStringLiteral("domainListReload"));
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("domainListSearch"));
    m_search->setPlaceholderText(localized(QStringLiteral("generic.search")));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(240);
    toolbar->addWidget(m_search);
    window->addToolBar(toolbar);

    m_list = new DomainListVC(container);
    // Passes on each menu change while the window lives; show() and windowWillClose() tell the
    // same observer about opening and closing.
    connect(m_list, &DomainListVC::contextMenuChanged, this, [](QMenu* menu, const QString& title) {
        if (contextMenuObserver)
            contextMenuObserver(menu, title);
    });
    // The sidebar displays a model owned by the list's side, so the list has to be created first.
    m_sidebar = new DomainListSidebarView(m_list->sidebarModel(), [this](DomainListFilter filter) {
        m_list->selectFilter(filter);
    });
    m_sidebar->setMinimumWidth(180);
    m_sidebar->setMaximumWidth(320);
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_list);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 3);
    // The list can't be dragged down to nothing; the sidebar at index 0 keeps the splitter's
    // default and can.
    m_splitter->setCollapsible(1, false);
    // The two widths add up to the default window width of 1000.
    m_splitter->setSizes({220, 780});
    window->setCentralWidget(m_splitter);

    m_searchTimer.setSingleShot(true);
    // Every edit restarts the single-shot timer, so typing "blog" quickly filters once,
    // searchDelay after the "g", instead of four times.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchTimer.start(searchDelay); });
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        // The text is stored before applyFilter() runs, since the filter takes no argument and
        // works from the list's own state.
        m_list->lastSearchedFor = m_search->text();
        m_list->applyFilter();
    });
    connect(add, &QAction::triggered, this, [this] { showSelectDomainTypeSheet(); });
    connect(reload, &QAction::triggered, this, [this] { m_list->reloadDomains(); });
    connect(toggle, &QAction::triggered, this, [this] { setSidebarCollapsed(!sidebarCollapsed()); });
    // Hides the view directly instead of through setSidebarCollapsed(), which would write the
    // value just read back to the defaults.
    if (rememberSidebar() && UserDefaults::standard()->boolForKey(collapsedKey))
        m_sidebar->hide();
    // A saved frame replaces the default size.
    if (const auto frame = UserDefaults::standard()->stringForKey(frameKey))
        window->restoreGeometry(QByteArray::fromBase64(frame->toLatin1()));
    // From here on window() returns the finished window, which present(), isOpen() and
    // windowWillClose() depend on.
    setWindow(window);
}

void DomainListWindowController::windowWillClose()
{
    // The geometry is binary, so it is stored as Base64 text; the constructor decodes it the same
    // way.
    if (window())
        UserDefaults::standard()->set(frameKey, QString::fromLatin1(window()->saveGeometry().toBase64()));
    // A closed list has no selected domain to act on from the application menu.
    if (contextMenuObserver)
        contextMenuObserver(nullptr, localized(QStringLiteral("mm_actions")));
    KSWindowController::windowWillClose();
}

// False only when the container's file system is the in-memory one, so such runs neither read nor
// change the user's saved sidebar state. With no container the answer is true.
bool DomainListWindowController::rememberSidebar() const
{
    const auto& container = m_container;
    return !(container && std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem));
}

bool DomainListWindowController::sidebarCollapsed() const
{
    // isHidden() reports an explicit hide, whereas isVisible() would also be false while the
    // window itself is not yet shown.
    return m_sidebar->isHidden();
}

void DomainListWindowController::setSidebarCollapsed(bool collapsed)
{
    m_sidebar->setHidden(collapsed);
    if (rememberSidebar())
        UserDefaults::standard()->set(collapsedKey, collapsed);
}

QString DomainListWindowController::tld() const
{
    const auto& container = m_container;
    // Each link is tested before the next is followed; if the container, Valet or its
    // configuration is absent, the result is "test".
    return container && container->valet && container->valet->config ? container->valet->config->tld : QStringLiteral("test");
}

// Ignores case, so "Blog" is taken when "blog" exists. Sites and proxies share one set of names,
// and before Valet is loaded nothing counts as existing.
bool DomainListWindowController::domainExists(const QString& name) const
{
    const auto& container = m_container;
    if (!container || !container->valet)
        return false;
    for (const auto& site : container->valet->sites) {
        if (site->name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const auto& proxy : container->valet->proxies) {
        if (proxy->domain.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Takes over the sheet in every case: without a window it is deleted, otherwise the window becomes
// its parent and it deletes itself on closing. It returns at once, so results must come through
// the sheet's signals or callbacks.
void DomainListWindowController::present(QDialog* sheet)
{
    if (!window()) {
        delete sheet;
        return;
    }
    // Setting a parent resets the window flags, so they are given again here; without them the
    // dialog would be embedded as a plain child widget.
    sheet->setParent(window(), Qt::Sheet | Qt::Dialog);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Modality has to be set before the dialog is shown to take effect.
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    sheet->open();
}

void DomainListWindowController::showSelectDomainTypeSheet()
{
    auto* sheet = new SelectDomainTypeSheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The choice is copied out now because the sheet deletes itself after closing. The next
        // sheet waits for the following turn of the event loop, when this one has finished
        // closing.
        const auto choice = sheet->choice;
        QTimer::singleShot(0, this, [this, choice] {
            if (choice == SelectDomainTypeSheet::link)
                chooseFolderToLink();
            else if (choice == SelectDomainTypeSheet::proxy)
                showAddProxySheet();
        });
    });
    present(sheet);
}

// Tries the replaceable chooser, then the in-memory dialog, then the system's dialog. Cancelling
// any of them ends the chain without a sheet.
void DomainListWindowController::chooseFolderToLink()
{
    if (folderChooser()) {
        if (const std::optional<QString> folder = folderChooser()(window()))
            showAddSiteSheet(*folder);
        return;
    }
    const std::shared_ptr<FileSystemProtocol> filesystem = m_container ? m_container->filesystem : nullptr;
    if (filesystem && filesystem->answersFromMemory()) {
        // The machine's folders live in memory (the demo): this computer's disk is no place to
        // choose one from.
        const auto* inMemory = dynamic_cast<const TestableFileSystem*>(filesystem.get());
        auto* chooser = new FolderChooserDialog(filesystem, inMemory ? inMemory->homeDirectory : QDir::homePath());
        connect(chooser, &QDialog::finished, this, [this, chooser] {
            const std::optional<QString> folder = chooser->chosen();
            // Copies the path into the timer's callback, since the dialog may be deleted before it
            // runs.
            if (folder)
                QTimer::singleShot(0, this, [this, path = *folder] { showAddSiteSheet(path); });
        });
        present(chooser);
        return;
    }
    const QString folder =
        QFileDialog::getExistingDirectory(window(), localized(QStringLiteral("domain_list.add.modal_description")));
    // The system dialog reports a cancel as an empty string.
    if (!folder.isEmpty())
        showAddSiteSheet(folder);
}

void DomainListWindowController::showAddSiteSheet(const QString& path)
{
    QPointer<DomainListWindowController> self(this);
    present(new AddSiteSheet(path, tld(), [this](const QString& name) { return domainExists(name); },
                             [self, path](QString name, bool secure) {
                                 if (!self)
                                     return;
                                 DomainListVC* list = self->m_list;
                                 // The coroutine gets its values as parameters, which are copied
                                 // into its frame. Captures would live in the temporary lambda,
                                 // which is destroyed while the coroutine is still suspended.
                                 list->start([](QPointer<DomainListWindowController> self, QString path, QString name,
                                                bool secure) -> QCoro::Task<> {
                                     DomainListVC* list = self->m_list;
                                     std::optional<QString> failed;
                                     list->setUIBusy();
                                     try {
                                         co_await ValetInteractor::shared(list->container).link(path, name);
                                     } catch (const ValetInteractionError& error) {
                                         // The failed command is what the alert shows; the error's
                                         // own text stands in when there is none.
                                         failed = error.command.isEmpty() ? QString::fromUtf8(error.what()) : error.command;
                                     }
                                     // The controller may have gone during the wait, so this comes
                                     // before any further use of the list.
                                     if (!self)
                                         co_return;
                                     // Balances setUIBusy() on success and on a caught failure
                                     // alike; busy periods are counted, so a missed call would
                                     // keep the list busy.
                                     list->setUINotBusy();
                                     if (failed) {
                                         // The user's search stays; nothing was linked.
                                         DomainListVC::showCommandFailure(QStringLiteral("domain_list.alerts_link_failed.title"),
                                                              QStringLiteral("domain_list.alerts_link_failed.desc"), *failed);
                                         co_await list->reloadDomainsAsync();
                                         co_return;
                                     }
                                     // With signals blocked, clearing the field doesn't start the
                                     // search timer, which would otherwise filter again during the
                                     // reload.
                                     self->m_search->blockSignals(true);
                                     self->m_search->clear();
                                     self->m_search->blockSignals(false);
                                     // The folder goes along to tell apart sites with the same
                                     // name. Securing happens here, after the reload, because the
                                     // link command was not given that wish.
                                     co_await list->selectDomainAfterReload(name, secure, path);
                                 }(self, path, name, secure));
                             }));
}

// Follows the same course as adding a link, but needs no folder and keeps the user's search.
void DomainListWindowController::showAddProxySheet()
{
    QPointer<DomainListWindowController> self(this);
    present(new AddProxySheet(tld(), [this](const QString& name) { return domainExists(name); },
                              [self](QString name, QString subject, bool secure) {
                                  if (!self)
                                      return;
                                  self->m_list->start([](QPointer<DomainListWindowController> self, QString name,
                                                         QString subject, bool secure) -> QCoro::Task<> {
                                      DomainListVC* list = self->m_list;
                                      std::optional<QString> failed;
                                      list->setUIBusy();
                                      try {
                                          // Unlike a link, a proxy gets its secure setting as part
                                          // of the command itself.
                                          co_await ValetInteractor::shared(list->container).proxy(name, subject, secure);
                                      } catch (const ValetInteractionError& error) {
                                          failed = error.command.isEmpty() ? QString::fromUtf8(error.what()) : error.command;
                                      }
                                      if (!self)
                                          co_return;
                                      list->setUINotBusy();
                                      if (failed)
                                          DomainListVC::showCommandFailure(QStringLiteral("domain_list.alerts_proxy_failed.title"),
                                                               QStringLiteral("domain_list.alerts_proxy_failed.desc"), *failed);
                                      // Runs after success and failure alike, so the list shows
                                      // what Valet has now; the new proxy is not selected.
                                      co_await list->reloadDomainsAsync();
                                  }(self, name, subject, secure));
                              }));
}
