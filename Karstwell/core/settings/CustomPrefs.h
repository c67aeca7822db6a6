#pragma once

#include "core/settings/Preset.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

// The user's hand-written additions in ~/.config/karstwell/config.json. Every key may be missing
// (then absent, which readers treat as empty); keys not listed here are ignored.
struct CustomPrefs
{
    std::optional<QStringList> scanApps;                        // "scan_apps"
    std::optional<QList<Preset>> presets;                       // "presets"
    std::optional<QStringList> services;                        // "services"
    std::optional<QMap<QString, QString>> environmentVariables; // "export"

    bool operator==(const CustomPrefs&) const = default;

    // The state before a file was loaded: three empty lists and an empty dictionary.
    static CustomPrefs empty();
    // Strict: not JSON, not an object, or a key of the wrong type throws JsonDecodingError.
    // A key holding null counts as missing.
    static CustomPrefs fromJson(const QByteArray& json);
};
