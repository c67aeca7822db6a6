#include "menu/AppMenu.h"

#include "core/settings/Localization.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

namespace {

QPointer<QMenuBar>& installed()
{
    static QPointer<QMenuBar> menu;
    return menu;
}

// Sends the named command to the receiver when it understands it, else to the focused widget.
void send(QObject* receiver, const char* command)
{
    QObject* target = receiver ? receiver : QApplication::focusWidget();
    if (target && target->metaObject()->indexOfMethod(QByteArray(command).append("()").constData()) >= 0)
        QMetaObject::invokeMethod(target, command);
}

QAction* item(QMenu* menu, const QString& title, const char* command, const QKeySequence& key,
              QObject* receiver, int tag = 0)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(key);
    action->setData(tag);
    if (command) {
        action->setObjectName(QString::fromLatin1(command));
        QObject::connect(action, &QAction::triggered, action,
                         [receiver, command] { send(receiver, command); });
    }
    return action;
}

QKeySequence cmd(const char* key, Qt::KeyboardModifiers extra = {})
{
    const QKeySequence base(QString::fromLatin1(key));
    if (base.isEmpty())
        return {};
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, base[0].key()));
}

} // namespace

QMenuBar* AppMenu::makeMainMenu(QObject* receiver)
{
    auto* bar = new QMenuBar();
    bar->setObjectName(QStringLiteral("Main Menu"));

    QMenu* app = bar->addMenu(QStringLiteral("Karstwell"));
    QObject::connect(app->addAction(QStringLiteral("About Karstwell")), &QAction::triggered, qApp,
                     &QApplication::aboutQt);
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Quit Karstwell"));
    quit->setShortcut(cmd("Q"));
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    QMenu* sites = bar->addMenu(QStringLiteral("Sites"));
    item(sites, localized(QStringLiteral("mm_add_folder_as_link")), "addSiteLinkPressed", cmd("N"), receiver);
    item(sites, localized(QStringLiteral("mm_reload_domain_list")), "reloadDomainListPressed", cmd("R"),
         receiver);
    sites->addSeparator();
    item(sites, localized(QStringLiteral("mm_find_in_domain_list")), "focusSearchField", cmd("F"), receiver);
    sites->addSeparator();
    sites->addAction(localized(QStringLiteral("mm_actions")))->setEnabled(false);

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    item(edit, QStringLiteral("Undo"), "undo", cmd("Z"), nullptr)->setEnabled(false);
    item(edit, QStringLiteral("Redo"), "redo", cmd("Z", Qt::ShiftModifier), nullptr)->setEnabled(false);
    edit->addSeparator();
    item(edit, QStringLiteral("Cut"), "cut", cmd("X"), nullptr);
    item(edit, QStringLiteral("Copy"), "copy", cmd("C"), nullptr);
    item(edit, QStringLiteral("Paste"), "paste", cmd("V"), nullptr);
    item(edit, QStringLiteral("Paste and Match Style"), "pasteAsPlainText", cmd("V", Qt::ShiftModifier | Qt::AltModifier),
         nullptr);
    item(edit, QStringLiteral("Delete"), "del", {}, nullptr);
    item(edit, QStringLiteral("Select All"), "selectAll", cmd("A"), nullptr);
    edit->addSeparator();
    QMenu* find = edit->addMenu(QStringLiteral("Find"));
    item(find, QStringLiteral("Find…"), "performFindPanelAction", cmd("F"), nullptr, 1);
    item(find, QStringLiteral("Find and Replace…"), "performFindPanelAction", cmd("F", Qt::AltModifier), nullptr, 12);
    item(find, QStringLiteral("Find Next"), "performFindPanelAction", cmd("G"), nullptr, 2);
    item(find, QStringLiteral("Find Previous"), "performFindPanelAction", cmd("G", Qt::ShiftModifier), nullptr, 3);
    item(find, QStringLiteral("Use Selection for Find"), "performFindPanelAction", cmd("E"), nullptr, 7);
    item(find, QStringLiteral("Jump to Selection"), "centerSelectionInVisibleArea", cmd("J"), nullptr);
    QMenu* spelling = edit->addMenu(QStringLiteral("Spelling and Grammar"));
    item(spelling, QStringLiteral("Show Spelling and Grammar"), "showGuessPanel", cmd(":"), nullptr);
    item(spelling, QStringLiteral("Check Document Now"), "checkSpelling", cmd(";"), nullptr);
    spelling->addSeparator();
    item(spelling, QStringLiteral("Check Spelling While Typing"), "toggleContinuousSpellChecking", {},
         nullptr);
    item(spelling, QStringLiteral("Check Grammar With Spelling"), "toggleGrammarChecking", {}, nullptr);
    item(spelling, QStringLiteral("Correct Spelling Automatically"), "toggleAutomaticSpellingCorrection", {},
         nullptr);
    QMenu* substitutions = edit->addMenu(QStringLiteral("Substitutions"));
    item(substitutions, QStringLiteral("Show Substitutions"), "orderFrontSubstitutionsPanel", {}, nullptr);
    substitutions->addSeparator();
    item(substitutions, QStringLiteral("Smart Copy/Paste"), "toggleSmartInsertDelete", {}, nullptr);
    item(substitutions, QStringLiteral("Smart Quotes"), "toggleAutomaticQuoteSubstitution", {}, nullptr);
    item(substitutions, QStringLiteral("Smart Dashes"), "toggleAutomaticDashSubstitution", {}, nullptr);
    item(substitutions, QStringLiteral("Smart Links"), "toggleAutomaticLinkDetection", {}, nullptr);
    item(substitutions, QStringLiteral("Data Detectors"), "toggleAutomaticDataDetection", {}, nullptr);
    item(substitutions, QStringLiteral("Text Replacement"), "toggleAutomaticTextReplacement", {}, nullptr);
    QMenu* transformations = edit->addMenu(QStringLiteral("Transformations"));
    item(transformations, QStringLiteral("Make Upper Case"), "uppercaseWord", {}, nullptr);
    item(transformations, QStringLiteral("Make Lower Case"), "lowercaseWord", {}, nullptr);
    item(transformations, QStringLiteral("Capitalize"), "capitalizeWord", {}, nullptr);
    QMenu* speech = edit->addMenu(QStringLiteral("Speech"));
    item(speech, QStringLiteral("Start Speaking"), "startSpeaking", {}, nullptr);
    item(speech, QStringLiteral("Stop Speaking"), "stopSpeaking", {}, nullptr);

    QMenu* window = bar->addMenu(QStringLiteral("Window"));
    QAction* close = window->addAction(QStringLiteral("Close"));
    close->setShortcut(cmd("W"));
    QObject::connect(close, &QAction::triggered, close, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->close();
    });

    bar->addAction(QStringLiteral("Help"));
    setMainMenu(bar);
    return bar;
}

QMenuBar* AppMenu::mainMenu()
{
    return installed();
}

void AppMenu::setMainMenu(QMenuBar* menu)
{
    installed() = menu;
}

QAction* AppMenu::sitesMenuItem()
{
    QMenuBar* bar = installed();
    if (!bar || bar->actions().size() < 2)
        return nullptr;
    return bar->actions().at(1);
}

QMenu* AppMenu::sitesMenu()
{
    QAction* sites = sitesMenuItem();
    return sites ? sites->menu() : nullptr;
}

QAction* AppMenu::lastSitesMenuItem()
{
    QMenu* sites = sitesMenu();
    if (!sites || sites->actions().isEmpty())
        return nullptr;
    return sites->actions().last();
}
