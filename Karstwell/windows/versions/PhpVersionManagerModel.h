#pragma once

#include "core/Durations.h"
#include "homebrew/BrewCommand.h"
#include "homebrew/BrewPhpFormula.h"
#include "ui/BusyStatus.h"
#include "windows/WindowSupport.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

class Container;

// The version manager's state and operations: the shared PHP formulae list, the checks when the
// window is made, the refresh, and installing, upgrading, repairing and removing versions with
// progress. Tested without a window; the window sets the two presenters.
class PhpVersionManagerModel : public QObject
{
    Q_OBJECT
public:
    // The Homebrew major versions this build knows.
    static const QList<int>& supportedHomebrewMajors();
    // From this day on the build counts as outdated.
    static const QString& outdatedFrom();

    PhpVersionManagerModel(Container* container, std::shared_ptr<BrewFormulaeObservable> formulae,
                           std::unique_ptr<HandlesBrewPhpFormulae> handler, QObject* parent = nullptr);
    ~PhpVersionManagerModel() override;

    Container* container;
    std::shared_ptr<BrewFormulaeObservable> formulae;
    std::unique_ptr<HandlesBrewPhpFormulae> handler;
    BusyStatus status;
    windows::AlertPresenter presentAlert;
    windows::ConfirmationPresenter confirm;
    // The clock the outdated check reads.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // How long the initial load waits before its checks.
    Seconds initialDelay = 1s;

    bool hasUpdates() const { return !upgradable().isEmpty(); }
    QList<BrewPhpFormula> upgradable() const;

    // What the window runs once when it is made: the list alone for the sample handler;
    // otherwise Homebrew's version, the build's age and the taps are checked first.
    QCoro::Task<> initialLoad();
    QCoro::Task<> performInitialLoad();
    QCoro::Task<> verifyRequiredTaps();
    // The refresh button: the list with Homebrew's outdated information.
    QCoro::Task<> reload();
    // Asks Homebrew for updates (its own time-out applies), ends the busy state, and says so when
    // no answer came.
    QCoro::Task<> refreshWithOutdated();

    QCoro::Task<> upgradeAll(QList<BrewPhpFormula> formulae);
    QCoro::Task<> repairAll();
    QCoro::Task<> install(BrewPhpFormula formula);
    void confirmUninstall(const BrewPhpFormula& formula);
    QCoro::Task<> uninstall(BrewPhpFormula formula);

    void setBusyStatus(bool busy);

    // major.minor of the linked PHP as the rows show it: the php package's version when Homebrew's
    // package is known, else what `php-config --version` said at the last read; absent before it.
    std::optional<QString> linkedVersion() const;
    // Whether the formula is the linked version while not the one the plain php formula stands for,
    // by linkedVersion(): no process runs for it.
    bool isActiveNonAliasVersion(const BrewPhpFormula& formula) const;
    // Reads the linked version once, running php-config on the pool when the package is unknown;
    // linkedVersionChanged() follows when the answer differs from the one shown. Of reads that
    // overlap, the last one started decides.
    QCoro::Task<> refreshLinkedVersion();
    // How many times php-config was run for the linked version.
    int linkedVersionReads() const { return m_linkedVersionReads; }

Q_SIGNALS:
    void linkedVersionChanged();

private:
    void alert(const QString& titleKey, const QString& description, Alert::Style style);
    // Refuses (with the alert) while another PHP operation runs.
    bool refuseWhileBusy();
    // Refuses while busy; otherwise marks a new operation and the busy state.
    bool beginOperation();
    void endOperation();
    BrewProgressCallback progressReceiver(bool isRemoval);
    // Runs the body with the Homebrew watcher muted; after a failure the versions, the active
    // installation, the configuration watcher and the list are reloaded before it is rethrown.
    QCoro::Task<> runBrewOperation(std::function<QCoro::Task<>()> body);
    QCoro::Task<> runCommand(std::unique_ptr<BrewCommand> command, QStringList upgradedNames);
    // The list without asking Homebrew for updates, keeping the upgrades it offered for the
    // formulae the operation did not touch.
    QCoro::Task<> refreshKeepingUpgrades(QStringList touched);

    quint64 m_operation = 0;
    bool m_operationRunning = false;
    std::optional<QString> m_linkedVersion;
    quint64 m_linkedVersionRead = 0;
    int m_linkedVersionReads = 0;
};
