#pragma once

#include "core/process/ShellProtocol.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Container;

// What the user decided in the start-up alert.
enum class EnvironmentAlertOutcome { shouldContinue, shouldRetryStartup };

// One start-up check: its test, an optional repair and the texts of its alert.
struct EnvironmentCheck
{
    // True when the problem is present (the check fails).
    std::function<QCoro::Task<bool>(Container*)> command;
    // The automatic repair; its output callback may be called from any thread. Throws when the
    // repair's work fails.
    std::function<QCoro::Task<>(Container*, ShellOutputHandler)> fixCommand;
    // The shell line shown as what the repair runs.
    std::optional<QString> fixDescription;
    // A repair made of shell steps that `command` decides when it finds the problem (whether
    // Homebrew has `brew trust`, say). The alert takes the list once: it shows the steps joined
    // with " && " and runs exactly that line, in place of fixDescription and fixCommand.
    std::shared_ptr<QStringList> fixSteps;
    QString name;
    QString titleText;
    QString subtitleText;
    QString descriptionText;
    QString buttonText;
    // The problem cannot be repaired while the program runs: its alert can only quit.
    bool requiresAppRestart = false;
};

// A named list of checks that runs only when its condition holds.
struct EnvironmentCheckGroup
{
    QString name;
    std::function<bool()> condition;
    QList<EnvironmentCheck> checks;
};
