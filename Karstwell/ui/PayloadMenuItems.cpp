#include "ui/PayloadMenuItems.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/settings/Preferences.h"

#include <QTextDocument>

QString PresetMenuItem::describe(const Preset& preset)
{
    QStringList parts;
    if (preset.version)
        parts << QStringLiteral("PHP ") + *preset.version;
    if (!preset.extensions.isEmpty())
        parts << QStringLiteral("%1 extension(s)").arg(preset.extensions.size());
    if (!preset.configuration.isEmpty())
        parts << QStringLiteral("%1 setting(s)").arg(preset.configuration.size());
    return QStringLiteral("<b>%1</b><br><small><i>%2</i></small>")
        .arg(preset.name.toHtmlEscaped(), parts.join(QStringLiteral(", ")).toHtmlEscaped());
}

PresetMenuItem* PresetMenuItem::forPreset(const Preset& preset, QObject* parent, const QString& htmlDescription)
{
    const QString html = htmlDescription.isEmpty() ? describe(preset) : htmlDescription;
    auto* item = new PresetMenuItem(html, QByteArrayLiteral("togglePreset"), QString(), parent);
    item->setToolTip(QString());
    QTextDocument document;
    document.setHtml(html);
    const QString plain = document.toPlainText().replace(QChar::ParagraphSeparator, u'\n').trimmed();
    if (!plain.isEmpty()) {
        item->setText(plain);
        item->setProperty("html", html);
    }
    item->preset = preset;
    return item;
}

QList<PresetMenuItem*> PresetMenuItem::forAllPresets(QObject* parent)
{
    QList<PresetMenuItem*> items;
    const auto container = ProgramState::shared().container;
    if (!container || !container->preferences)
        return items;
    const auto presets = container->preferences->customPreferences().presets;
    for (const Preset& preset : presets.value_or(QList<Preset>()))
        items << forPreset(preset, parent);
    return items;
}
