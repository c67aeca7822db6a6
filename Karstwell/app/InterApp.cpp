#include "app/InterApp.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "menu/MainMenu.h"
#include "menu/MenuActions.h"
#include "valet/Valet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

// Asks afresh at each call and answers false while the container or its Valet is not there yet.
bool valetInstalled()
{
    const std::shared_ptr<Container> container = App::shared().container;
    return container && container->valet && container->valet->installed();
}

// Each row runs the status menu's own table row for the action, exactly as its menu item does.
template <MenuAction action> void menuItem(MainMenu& menu, const QString&)
{
    MenuActions::run(menu, action);
}

// The version is the last piece of the command, so "switch/php/8.2" arrives here as "8.2".
void switchVersion(MainMenu& menu, const QString& version)
{
    menu.switchToAnyPhpVersion(version, false);
}

// None of these prefixes begins another, so a command matches at most one row. Keep that when
// adding a row, since dispatch() runs all that match; the row count is also part of the type in
// the header.
constexpr std::array<InterApp::Row, 11> table{{
    {"list", true, &menuItem<MenuAction::openDomainList>},
    {"services/stop", true, &menuItem<MenuAction::stopValetServices>},
    {"services/restart/all", true, &menuItem<MenuAction::restartValetServices>},
    {"services/restart/nginx", false, &menuItem<MenuAction::restartNginx>},
    {"services/restart/php", false, &menuItem<MenuAction::restartPhpFpm>},
    {"services/restart/dnsmasq", false, &menuItem<MenuAction::restartDnsMasq>},
    {"locate/config", false, &menuItem<MenuAction::openActiveConfigFolder>},
    {"locate/composer", false, &menuItem<MenuAction::openGlobalComposerFolder>},
    {"locate/valet", true, &menuItem<MenuAction::openValetConfigFolder>},
    {"phpinfo", false, &menuItem<MenuAction::openPhpInfo>},
    {"switch/php/", false, &switchVersion},
}};

QSet<QString>& unmatchedLogged()
{
    static QSet<QString> commands;
    return commands;
}

} // namespace

const std::array<InterApp::Row, 11>& InterApp::rows()
{
    return table;
}

// True says that the prefix matched, not that something was done: a command ignored for lack of
// Valet still counts as known.
bool InterApp::Action::run(const QString& received) const
{
    if (!received.startsWith(command))
        return false;
    // Empty pieces are skipped, so "switch/php/8.2/" with a trailing slash still yields "8.2".
    const QStringList pieces = received.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    action(pieces.isEmpty() ? QString() : pieces.last());
    return true;
}

QList<InterApp::Action> InterApp::actions()
{
    QList<Action> list;
    for (const Row& row : table) {
        const Row copy = row;
        list.append({QString::fromLatin1(row.command), [copy](const QString& lastPiece) {
                         // Checked when the command arrives, not when the list is built, so a list
                         // made early follows a later change.
                         if (copy.onlyWithValet && !valetInstalled()) {
                             Log::info(QStringLiteral("karstwell://%1 needs Valet, which is not installed; ignored.")
                                           .arg(QString::fromLatin1(copy.command)));
                             return;
                         }
                         // The domain list opens at once; the other actions run as a menu item's
                         // would, from the event loop, and the URL event returns at once.
                         if (QString::fromLatin1(copy.command) == QStringLiteral("list")) {
                             copy.reach(MainMenu::shared(), lastPiece);
                             return;
                         }
                         // The menu may be gone before the timer fires, hence the guarded pointer.
                         // The row and the last piece are captured by value because the reference
                         // passed in ends with this call.
                         const QPointer<MainMenu> menu(&MainMenu::shared());
                         QTimer::singleShot(0, menu.data(), [menu, copy, lastPiece] {
                             if (menu)
                                 copy.reach(*menu, lastPiece);
                         });
                     }});
    }
    return list;
}

bool InterApp::dispatch(const QString& command, const QList<Action>& actions)
{
    bool matched = false;
    // run() stands to the left of ||, so every action is tried even after a match; the other way
    // round, the first match would skip the rest.
    for (const Action& action : actions)
        matched = action.run(command) || matched;
    // Remembering the text keeps a program that repeats the same unknown command from filling the
    // log.
    if (!matched && !unmatchedLogged().contains(command)) {
        unmatchedLogged().insert(command);
        Log::warn(QStringLiteral("karstwell://%1 is not a command Karstwell knows; ignored.").arg(command));
    }
    return matched;
}

void InterApp::resetForTesting()
{
    unmatchedLogged().clear();
}

QString InterApp::commandOf(const QUrl& url)
{
    // Only the leading scheme goes: the same text later in the URL is part of the command. The
    // scheme may come without its two slashes ("karstwell:switch/php/8.2"), as some launchers
    // write it; that is the same command.
    const QString scheme = QStringLiteral("karstwell:");
    // Percent-encoding is kept, so the command is compared in its encoded form.
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(scheme))
        return text;
    const QString rest = text.mid(scheme.size());
    return rest.startsWith(QStringLiteral("//")) ? rest.mid(2) : rest;
}

std::optional<QUrl> InterApp::urlOfMessage(const QByteArray& message)
{
    // White space around the URL is dropped first, so a message ending in a newline is accepted. A
    // space or newline still inside it, as between two URLs, makes the message invalid.
    const QString text = QString::fromUtf8(message).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("karstwell") || text.contains(QLatin1Char(' ')) ||
        text.contains(QLatin1Char('\n')))
        return std::nullopt;
    return url;
}
