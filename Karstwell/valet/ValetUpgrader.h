#pragma once

#include "valet/ComposerJson.h"

#include <QString>
#include <functional>
#include <optional>

class Container;

// Offers the upgrade to a newer Valet through Composer's global update, and explains whether the
// global Composer file's constraint lets that update reach the latest release.
class ValetUpgrader
{
public:
    enum class ConstraintOutcome
    {
        satisfied,
        notSatisfied,
        undetermined
    };

    static void checkForUpgrade(Container* container);
    // The global Composer file, found where Composer keeps it (COMPOSER_HOME, then the defaults).
    static std::optional<ComposerJson> readGlobalComposerConstraint(Container* container);
    static std::optional<QString> globalComposerFile(Container* container);
    static ConstraintOutcome outcome(const QString& latest, const QString& constraint);
    static void presentUpgradeAvailable(Container* container, const QString& latest,
                                        const QString& constraint, ConstraintOutcome outcome);
    static void presentUpgraded();

    // How the global Composer file is revealed; the status menu installs its action.
    static void setComposerFileRevealer(std::function<void()> reveal);
};
