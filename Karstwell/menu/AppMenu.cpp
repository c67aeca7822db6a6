/*
 * Builds one hidden menu as the model of the menu bar and shares its submenus with a real bar in
 * each window that qualifies. makeMainMenu fills and installs the model; attachToWindows then
 * watches for show events and calls barFor, which gives nothing until a model is installed. Sites
 * items send their command by name to the receiver, while Edit items look up the focused text
 * widget when triggered. The Sites lookups go by position, so the order in which makeMainMenu adds
 * entries must be kept.
 */
#include "menu/AppMenu.h"

#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "platform/Browser.h"
#include "menu/MainMenu.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>

const char* const AppMenu::editCommands[7] = {"undo", "redo", "cut", "copy", "paste", "del", "selectAll"};

namespace {

// The pointer clears itself when the model is deleted, so the lookups then find no menu instead of
// a dangling one. It does not own the model.
QPointer<QMenu>& installed()
{
    static QPointer<QMenu> menu;
    return menu;
}

// The name is looked up with "()" added: "undo" matches only a method undo() without arguments
// that Qt's meta-object system knows, inherited ones included. A null target understands nothing,
// so Sites items work without a receiver and do nothing.
bool understands(QObject* target, const char* command)
{
    return target && target->metaObject()->indexOfMethod(QByteArray(command).append("()").constData()) >= 0;
}

// Sends the named command to the receiver when it understands it.
void send(QObject* receiver, const char* command)
{
    if (understands(receiver, command))
        QMetaObject::invokeMethod(receiver, command);
}

// The text widget an Edit command goes to: the focused one, or the line edit inside a spin or
// combo box.
QWidget* editTarget()
{
    QWidget* focus = QApplication::focusWidget();
    // A combo box that is not editable has no line edit and is itself returned at the end.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
        return combo->lineEdit();
    // The spin box keeps its lineEdit() accessor protected, so the editor is searched for among
    // its children.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return spin->findChild<QLineEdit*>();
    return focus;
}

void edit(const char* command)
{
    QWidget* target = editTarget();
    if (!target)
        return;
    if (qstrcmp(command, "del") == 0) {
        // Delete is a key, not a slot, in Qt's text widgets.
        if (auto* line = qobject_cast<QLineEdit*>(target)) {
            line->del();
            return;
        }
        // sendEvent delivers before it returns and does not take ownership, so an event on the
        // stack is enough.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        return;
    }
    send(target, command);
}

// Undo and redo follow the widget's own history. A read-only line edit still allows copy and
// selectAll but refuses cut, paste and del. Without focus, or with focus on another kind of
// widget, the answer is false.
bool editAvailable(const char* command)
{
    QWidget* target = editTarget();
    const bool undo = qstrcmp(command, "undo") == 0, redo = qstrcmp(command, "redo") == 0;
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        if (undo)
            return line->isUndoAvailable();
        if (redo)
            return line->isRedoAvailable();
        return !line->isReadOnly() || qstrcmp(command, "copy") == 0 || qstrcmp(command, "selectAll") == 0;
    }
    if (auto* text = qobject_cast<QTextEdit*>(target)) {
        if (undo)
            return text->document()->isUndoAvailable();
        if (redo)
            return text->document()->isRedoAvailable();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        if (undo)
            return plain->document()->isUndoAvailable();
        if (redo)
            return plain->document()->isRedoAvailable();
        return true;
    }
    return false;
}

// The command also becomes the action's object name. The lambda keeps both pointers as they are:
// the command must be a lasting string, such as a literal, and a receiver that is not null must
// outlive the action.
QAction* item(QMenu* menu, const QString& title, const char* command, const QKeySequence& key, QObject* receiver)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(key);
    action->setData(0);
    action->setObjectName(QString::fromLatin1(command));
    QObject::connect(action, &QAction::triggered, action, [receiver, command] { send(receiver, command); });
    return action;
}

// Puts Control and any extra modifiers on the first key of the text: cmd("N") gives Ctrl+N, which
// Qt maps to Command on macOS. A text that parses to nothing gives no shortcut.
QKeySequence cmd(const char* key, Qt::KeyboardModifiers extra = {})
{
    const QKeySequence base(QString::fromLatin1(key));
    if (base.isEmpty())
        return {};
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, base[0].key()));
}

// Gives program windows their bar when they are first shown.
class WindowMenus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees events of many objects, so the cheap type
        // test comes first. A window shown again gets its existing bar back from barFor.
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
                AppMenu::barFor(window);
        return false;
    }
};

} // namespace

QMenu* AppMenu::makeMainMenu(QObject* receiver)
{
    // The model is a menu that is never shown: it holds the bar's entries in order, and costs
    // the start none of a bar's painting machinery.
    auto* bar = new QMenu();
    bar->setObjectName(QStringLiteral("Main Menu"));

    QMenu* app = bar->addMenu(QStringLiteral("Karstwell"));
    app->setObjectName(QStringLiteral("ApplicationMenu"));
    QAction* about = app->addAction(QStringLiteral("About Karstwell"));
    about->setObjectName(QStringLiteral("openAbout"));
    about->setMenuRole(QAction::AboutRole);
    // The status menu is looked up on the click, so building the bar does not create it.
    QObject::connect(about, &QAction::triggered, about, [] { MainMenu::shared().perform(MenuAction::openAbout); });
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Quit Karstwell"));
    quit->setObjectName(QStringLiteral("terminate"));
    quit->setShortcut(cmd("Q"));
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    // Must stay the second entry: sitesMenuItem takes index 1.
    QMenu* sites = bar->addMenu(QStringLiteral("Sites"));
    sites->setObjectName(QStringLiteral("SitesMenu"));
    item(sites, localized(QStringLiteral("mm_add_folder_as_link")), "addSiteLinkPressed", cmd("N"), receiver);
    item(sites, localized(QStringLiteral("mm_reload_domain_list")), "reloadDomainListPressed", cmd("R"), receiver);
    sites->addSeparator();
    item(sites, localized(QStringLiteral("mm_find_in_domain_list")), "focusSearchField", cmd("F"), receiver);
    sites->addSeparator();
    // Must stay the last entry of Sites: showDomainActions finds it by that position and fills it
    // in.
    sites->addAction(localized(QStringLiteral("mm_actions")))->setEnabled(false);

    // Only the commands Qt's own text widgets have; they go to the focused widget.
    QMenu* editMenu = bar->addMenu(QStringLiteral("Edit"));
    editMenu->setObjectName(QStringLiteral("EditMenu"));
    // The row without a title becomes a separator. The other rows carry the seven names in
    // editCommands.
    const struct
    {
        const char* title;
        const char* command;
        QKeySequence key;
    } edits[] = {
        {"Undo", "undo", QKeySequence::Undo},     {"Redo", "redo", QKeySequence::Redo},
        {nullptr, nullptr, {}},                   {"Cut", "cut", QKeySequence::Cut},
        {"Copy", "copy", QKeySequence::Copy},     {"Paste", "paste", QKeySequence::Paste},
        {"Delete", "del", QKeySequence::Delete},  {"Select All", "selectAll", QKeySequence::SelectAll},
    };
    for (const auto& row : edits) {
        if (!row.title) {
            editMenu->addSeparator();
            continue;
        }
        QAction* action = editMenu->addAction(QString::fromLatin1(row.title));
        action->setObjectName(QString::fromLatin1(row.command));
        // The focused text widget handles its own keys; the item's key is only shown.
        action->setShortcut(row.key);
        action->setShortcutContext(Qt::WidgetShortcut);
        const char* command = row.command;
        QObject::connect(action, &QAction::triggered, action, [command] { edit(command); });
    }
    // Focus and undo history change without the menu being told, so the states are worked out each
    // time it opens, with the object name as the command.
    QObject::connect(editMenu, &QMenu::aboutToShow, editMenu, [editMenu] {
        for (QAction* action : editMenu->actions())
            if (!action->isSeparator())
                action->setEnabled(editAvailable(action->objectName().toLatin1().constData()));
    });

    QMenu* window = bar->addMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("WindowMenu"));
    QAction* close = window->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("performClose"));
    close->setShortcut(cmd("W"));
    // The bars share this item, so the window to close is whichever is active when it is
    // triggered.
    QObject::connect(close, &QAction::triggered, close, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->close();
    });

    // Help opens the questions and answers in the browser.
    QAction* help = bar->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    QObject::connect(help, &QAction::triggered, help,
                     [] { platform::openInBrowser(Constants::Urls::FrequentlyAskedQuestions()); });
    setMainMenu(bar);
    return bar;
}

QMenu* AppMenu::mainMenu()
{
    return installed();
}

void AppMenu::setMainMenu(QMenu* menu)
{
    installed() = menu;
}

void AppMenu::attachToWindows()
{
    static WindowMenus* filter = nullptr;
    // Without an application object the filter stays unset, so a later call can still install it.
    if (filter || !qApp)
        return;
    filter = new WindowMenus(qApp);
    qApp->installEventFilter(filter);
}

QMenuBar* AppMenu::barFor(QWidget* window)
{
    QMenu* model = installed();
    if (!model || !window || !window->isWindow() || window->windowType() != Qt::Window ||
        qobject_cast<QMenu*>(window) || qobject_cast<QMenuBar*>(window))
        return nullptr;
    // The object name marks a bar made here and keeps a second show from adding another.
    if (auto* existing = window->findChild<QMenuBar*>(QStringLiteral("WindowMenuBar"), Qt::FindDirectChildrenOnly))
        return existing;
    auto* main = qobject_cast<QMainWindow*>(window);
    // A plain widget can carry the bar only through its layout.
    if (!main && !window->layout())
        return nullptr;
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("WindowMenuBar"));
    // A native bar would leave the window for the desktop's global menu bar.
    bar->setNativeMenuBar(false);
    // The same menus as the model: hiding or filling one (the wizard, the domain list) shows in
    // every window at once.
    for (QAction* action : model->actions())
        bar->addAction(action);
    // Equal limits mean a fixed height, which the bar would otherwise take from the content. A
    // window fixed at 400 with a bar 22 high becomes 422. The hint is read after the entries are
    // added, since they determine it.
    const bool fixedHeight = window->minimumHeight() == window->maximumHeight();
    const int extra = bar->sizeHint().height();
    if (main)
        main->setMenuBar(bar);
    else
        window->layout()->setMenuBar(bar);
    if (fixedHeight)
        window->setFixedHeight(window->height() + extra);
    // The window already counts as visible during its show event, and a child added then stays
    // hidden until shown itself.
    bar->show();
    return bar;
}

QAction* AppMenu::sitesMenuItem()
{
    QMenu* bar = installed();
    if (!bar || bar->actions().size() < 2)
        return nullptr;
    return bar->actions().at(1);
}

QMenu* AppMenu::sitesMenu()
{
    QAction* sites = sitesMenuItem();
    return sites ? sites->menu() : nullptr;
}

// Null passes down the chain: without a model there is no Sites entry, and so no last entry.
QAction* AppMenu::lastSitesMenuItem()
{
    QMenu* sites = sitesMenu();
    if (!sites || sites->actions().isEmpty())
        return nullptr;
    return sites->actions().last();
}

// setMenu leaves ownership with the caller, whose deletion of the menu triggers the reset below.
// If a second menu has replaced the first, the first one's destruction finds the second in place
// and keeps its title.
void AppMenu::showDomainActions(QMenu* menu, const QString& title)
{
    QAction* last = lastSitesMenuItem();
    if (!last)
        return;
    last->setMenu(menu);
    last->setText(title);
    last->setEnabled(menu != nullptr);
    if (!menu)
        return;
    // The list replaces its menu on every selection and drops it when it closes: only when no
    // newer menu took its place does the entry go back to its empty state.
    QObject::connect(menu, &QObject::destroyed, last, [last] {
        if (last->menu())
            return;
        last->setText(localized(QStringLiteral("mm_actions")));
        last->setEnabled(false);
    });
}
