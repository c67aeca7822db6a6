#include "php/ini/Xdebug.h"

#include "core/Container.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/XdebugMenuItem.h"

const QStringList Xdebug::knownModes = {
    QStringLiteral("develop"), QStringLiteral("coverage"), QStringLiteral("debug"),
    QStringLiteral("gcstats"), QStringLiteral("profile"),  QStringLiteral("trace"),
};

QStringList Xdebug::modesIn(const std::optional<QString>& value)
{
    QStringList modes;
    if (!value)
        return modes;
    for (const QString& part : value->split(QLatin1Char(',')))
        if (knownModes.contains(part))
            modes.append(part);
    return modes;
}

QStringList Xdebug::activeModes(const PhpConfigurationFile* file)
{
    if (!file)
        return {};
    const auto value = file->get(QStringLiteral("xdebug.mode"));
    return modesIn(value ? std::optional<QString>(value->value) : std::nullopt);
}

QStringList Xdebug::activeModes() const
{
    if (!container || !container->phpEnvs)
        return {};
    const auto file = container->phpEnvs->getConfigFile(QStringLiteral("xdebug.mode"));
    return activeModes(file.get());
}

QList<XdebugMenuItem*> Xdebug::menuItems(QObject* parent) const
{
    QList<XdebugMenuItem*> items;
    for (const QString& mode : knownModes) {
        auto* item = new XdebugMenuItem(mode, QByteArrayLiteral("toggleXdebugModeWithSender"), QString(), parent);
        item->mode = mode;
        item->setCheckable(true);
        // Asked anew for every item: the configuration may change while the menu is built.
        item->setChecked(activeModes().contains(mode));
        items.append(item);
    }
    return items;
}
