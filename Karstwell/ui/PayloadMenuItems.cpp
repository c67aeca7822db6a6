/*
 * Turns presets into menu items: a preset's HTML description is reduced to a one-line plain title,
 * while the HTML itself travels on the item as a property and the preset as its payload. The list
 * for a whole menu is built from the custom preferences of the shared container.
 */
#include "ui/PayloadMenuItems.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/settings/Preferences.h"

#include <QKeySequence>
#include <QRegularExpression>
#include <QTextDocument>

QString PresetMenuItem::title(const Preset& preset, const QString& htmlDescription)
{
    const QString html = htmlDescription.isEmpty() ? preset.textDescription() : htmlDescription;
    QTextDocument document;
    document.setHtml(html);
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x{2028}\\x{2029}]"));
    QStringList lines;
    // For example, "<b>Fast</b><br>R&amp;D" gives the lines "Fast" and "R&D", and the title "Fast
    // — R&&D". Lines holding only white space become empty and are dropped, so no separator stands
    // alone.
    for (QString line : document.toPlainText().split(lineBreaks)) {
        line = line.simplified();
        if (!line.isEmpty())
            lines << line;
    }
    // A description the reader makes nothing of is shown as it stands. A menu takes "&" for the
    // mark of a shortcut letter: the preset's own are doubled, so they show as written.
    QString title = lines.isEmpty() ? html : lines.join(QStringLiteral(" — "));
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

PresetMenuItem* PresetMenuItem::forPreset(const Preset& preset, QObject* parent, const QString& htmlDescription,
                                          const QString& shownTitle)
{
    const QString html = htmlDescription.isEmpty() ? preset.textDescription() : htmlDescription;
    // A title passed in as `shownTitle` is used unchanged, so it must already have its "&"
    // doubled, as title() does.
    auto* item = new PresetMenuItem(shownTitle.isEmpty() ? title(preset, html) : shownTitle,
                                    QByteArrayLiteral("togglePreset"), QString(), parent);
    item->setToolTip(QString());
    item->setShortcut(QKeySequence());
    item->setProperty("html", html);
    item->preset = preset;
    return item;
}

QList<PresetMenuItem*> PresetMenuItem::forAllPresets(QObject* parent)
{
    QList<PresetMenuItem*> items;
    const auto container = ProgramState::shared().container;
    // Without a container or its preferences the list is simply empty; the same goes for a custom
    // configuration that has no presets.
    if (!container || !container->preferences)
        return items;
    const auto presets = container->preferences->customPreferences().presets;
    for (const Preset& preset : presets.value_or(QList<Preset>()))
        items << forPreset(preset, parent);
    return items;
}
