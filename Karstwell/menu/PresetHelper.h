#pragma once

#include "core/settings/Preset.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class Container;

// Applies presets and keeps the one that undoes the last apply. Main thread.
class PresetHelper
{
    static void applyRevertFile(Container* container, const QString& path, bool exists, const QString& text,
                                QString problem);

public:
    // The preset the menu's revert entry applies; absent until an apply or the launch sets it.
    static const std::optional<Preset>& rollbackPreset();
    static void setRollbackPreset(std::optional<Preset> preset);

    // "~/.config/karstwell/preset_revert.json" of the container's home.
    static QString revertFilePath(Container* container);
    // Sets the rollback preset from the revert file; a missing or broken file leaves none.
    static void loadRollbackPresetFromFile(Container* container);
    // The same with the file read on the blocking pool (the launch: no user file is read on the
    // main thread). A file that cannot be read is kept, one that was read and holds no preset is
    // removed; either way a log line says why no revert is offered.
    static QCoro::Task<> loadRollbackPresetInBackground(Container* container);
    // Removes the revert file once its revert was applied, so a relaunch does not offer to undo it.
    static void removeRevertFile(Container* container);

    // Brings the PHP environment into the preset's state: switches the version when it names
    // one, writes its php.ini values, turns its extensions on or off and restarts PHP-FPM,
    // after recording how to undo all of it. The caller holds the menu's serial lane.
    static QCoro::Task<> apply(Container* container, Preset preset);

    // What an apply of `preset` would change, read from the active installation now: every
    // php.ini key of the preset that a file defines, with its current value, and every extension
    // line the preset would turn. `previousVersion` goes into the snapshot as the version to return to.
    static Preset snapshot(Container* container, const Preset& preset,
                           std::optional<QString> previousVersion);

private:
    static QCoro::Task<> applyConfigurationValue(Container* container, QString key, QString value);
    static QCoro::Task<> applyExtensions(Container* container, QMap<QString, bool> extensions);
    static bool writeRevertFile(Container* container, const Preset& snapshot);
};
