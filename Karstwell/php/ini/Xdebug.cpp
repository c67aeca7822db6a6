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
    // As PHP reads the setting: the quotes around the value go, the value is split on commas and
    // the blanks around each mode are dropped.
    QString text = value->trimmed();
    if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''))
        && text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString mode = part.trimmed();
        if (knownModes.contains(mode))
            modes.append(mode);
    }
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
