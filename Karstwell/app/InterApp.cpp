#include "app/InterApp.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "menu/MainMenu.h"
#include "valet/Valet.h"

#include <QMetaObject>
#include <QTimer>

namespace {

bool valetInstalled()
{
    const std::shared_ptr<Container> container = App::shared().container;
    return container && container->valet && container->valet->installed();
}

// Sends one of the status menu's own actions, later on the main thread, as its menu item would.
std::function<void(const QString&)> menuAction(const char* name, bool onlyWithValet)
{
    return [name, onlyWithValet](const QString&) {
        if (onlyWithValet && !valetInstalled())
            return;
        QTimer::singleShot(0, qApp, [name] {
            if (!QMetaObject::invokeMethod(&MainMenu::shared(), name))
                Log::warn(QStringLiteral("The status menu cannot run `%1` yet.").arg(QLatin1String(name)));
        });
    };
}

} // namespace

bool InterApp::Action::run(const QString& received) const
{
    if (!received.startsWith(command))
        return false;
    const QStringList pieces = received.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    action(pieces.isEmpty() ? QString() : pieces.last());
    return true;
}

QList<InterApp::Action> InterApp::actions()
{
    return {
        {QStringLiteral("list"),
         [](const QString&) {
             if (!valetInstalled())
                 return;
             if (openDomainList)
                 openDomainList();
             else
                 Log::warn(QStringLiteral("The domain list is not available yet."));
         }},
        {QStringLiteral("services/stop"), menuAction("stopValetServices", true)},
        {QStringLiteral("services/restart/all"), menuAction("restartValetServices", true)},
        {QStringLiteral("services/restart/nginx"), menuAction("restartNginx", false)},
        {QStringLiteral("services/restart/php"), menuAction("restartPhpFpm", false)},
        {QStringLiteral("services/restart/dnsmasq"), menuAction("restartDnsMasq", false)},
        {QStringLiteral("locate/config"), menuAction("openActiveConfigFolder", false)},
        {QStringLiteral("locate/composer"), menuAction("openGlobalComposerFolder", false)},
        {QStringLiteral("locate/valet"), menuAction("openValetConfigFolder", true)},
        {QStringLiteral("phpinfo"), menuAction("openPhpInfo", false)},
        {QStringLiteral("switch/php/"),
         [](const QString& version) {
             QTimer::singleShot(0, qApp, [version] { MainMenu::shared().switchToAnyPhpVersion(version, false); });
         }},
    };
}

void InterApp::dispatch(const QString& command, const QList<Action>& actions)
{
    for (const Action& action : actions)
        action.run(command);
}

QString InterApp::commandOf(const QUrl& url)
{
    // Only the leading scheme goes: the same text later in the URL is part of the command.
    const QString prefix = QStringLiteral("karstwell://");
    const QString text = url.toString(QUrl::FullyEncoded);
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

std::optional<QUrl> InterApp::urlOfMessage(const QByteArray& message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("karstwell") || text.contains(QLatin1Char(' ')) ||
        text.contains(QLatin1Char('\n')))
        return std::nullopt;
    return url;
}
