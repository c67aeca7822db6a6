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

// What one run of a check's test found: the problem absent or present, or that the test could not
// tell, since a tool it asks did not answer in time or failed.
struct CheckResult
{
    enum class Kind { passed, problem, couldNotRun };

    // A test that answers yes or no: true when the problem is present.
    CheckResult(bool problemPresent = false) : kind(problemPresent ? Kind::problem : Kind::passed) {}
    // `reason` says what failed, as the alert shows it ("`brew tap` did not answer within 20 s.").
    static CheckResult couldNotRun(QString reason)
    {
        CheckResult result;
        result.kind = Kind::couldNotRun;
        result.reason = std::move(reason);
        return result;
    }

    bool failed() const { return kind != Kind::passed; }

    Kind kind;
    QString reason;
};

// One start-up check: its test, an optional repair and the texts of its alert.
struct EnvironmentCheck
{
    // Whether the problem is present (the check fails), or why that could not be told.
    std::function<QCoro::Task<CheckResult>(Container*)> command;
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

    // The check as its alert shows it when its test could not run: what failed, and no repair,
    // since nothing says that the problem the repair mends is there.
    EnvironmentCheck couldNotRun(const QString& reason) const;
};

// A named list of checks that runs only when its condition holds.
struct EnvironmentCheckGroup
{
    QString name;
    std::function<bool()> condition;
    QList<EnvironmentCheck> checks;
};
