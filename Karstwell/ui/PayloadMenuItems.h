#pragma once

#include "core/settings/Preset.h"

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <memory>
#include <optional>

class PhpExtension;
class Application;

// Menu items that carry what the user picked to their action. `action` names the handler of the
// menu that the item is wired to when the menu is built; the payload is set after construction.
class PayloadMenuItem : public QAction
{
    Q_OBJECT
public:
    PayloadMenuItem(const QString& title, const QByteArray& action, const QString& keyEquivalent = {},
                    QObject* parent = nullptr)
        : QAction(title, parent), action(action)
    {
        if (!keyEquivalent.isEmpty())
            setShortcut(QKeySequence(keyEquivalent));
    }
    QByteArray action;
};

class PhpMenuItem : public PayloadMenuItem
{
    Q_OBJECT
public:
    using PayloadMenuItem::PayloadMenuItem;
    QString version; // major.minor
};

class ExtensionMenuItem : public PayloadMenuItem
{
    Q_OBJECT
public:
    using PayloadMenuItem::PayloadMenuItem;
    std::shared_ptr<PhpExtension> phpExtension;
};

class ApplicationMenuItem : public PayloadMenuItem
{
    Q_OBJECT
public:
    using PayloadMenuItem::PayloadMenuItem;
    std::shared_ptr<Application> app;
};

class PresetMenuItem : public PayloadMenuItem
{
    Q_OBJECT
public:
    using PayloadMenuItem::PayloadMenuItem;
    std::optional<Preset> preset;

    // The one line a menu shows for the preset: its description (`Preset::textDescription`) as
    // plain text, the lines joined by " — ", e.g. "Fast — Switches to PHP 8.3 — 1 extension, ...".
    static QString title(const Preset& preset, const QString& htmlDescription = {});
    // An item with the preset's description as its rich title (the "html" property, which menus
    // that draw their own rows show) and `title` as its text (or `shownTitle`, when the caller has
    // made it already); no shortcut, no tool tip.
    static PresetMenuItem* forPreset(const Preset& preset, QObject* parent = nullptr,
                                     const QString& htmlDescription = {}, const QString& shownTitle = {});
    // One item per preset of the custom configuration, in the file's order.
    static QList<PresetMenuItem*> forAllPresets(QObject* parent = nullptr);
};
