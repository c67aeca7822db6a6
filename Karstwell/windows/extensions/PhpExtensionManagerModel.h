#pragma once

#include "core/Durations.h"
#include "homebrew/BrewCommand.h"
#include "ui/BusyStatus.h"
#include "windows/WindowSupport.h"
#include "windows/extensions/BrewExtensionsObservable.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <optional>

class Container;
class InstallPhpExtensionCommand;
class RemovePhpExtensionCommand;

// The extension manager's state and operations: which PHP version is shown, the search, the
// highlighted row, and installing or removing one extension with progress. Tested without a
// window; the window sets the two presenters.
class PhpExtensionManagerModel : public QObject
{
    Q_OBJECT
public:
    // How long a row stays highlighted after an operation.
    static constexpr std::chrono::milliseconds highlightDuration = 1500ms;

    explicit PhpExtensionManagerModel(Container* container, QObject* parent = nullptr);

    Container* container;
    BusyStatus status;
    BrewExtensionsObservable manager;
    windows::AlertPresenter presentAlert;
    windows::ConfirmationPresenter confirm;

    // major.minor of the linked PHP, else the lowest installed version, else nothing.
    std::optional<QString> linkedPhpVersion() const;
    // Shows the linked version again (and reloads its list, also when it did not change).
    void reload();

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // The shown rows: names containing the search text (case-sensitive), installed ones first,
    // each group in name order.
    QList<BrewPhpExtension> filteredExtensions() const;

    std::optional<QString> highlightedExtension() const { return m_highlighted; }
    void highlight(const BrewPhpExtension& extension);

    // Once the window is on screen: tells the user when the version has no extensions at all,
    // but only once its list has finished loading.
    void viewAppeared();

    // The row buttons.
    QCoro::Task<> install(BrewPhpExtension extension);
    void confirmUninstall(const BrewPhpExtension& extension);
    QCoro::Task<> uninstall(BrewPhpExtension extension);

    QCoro::Task<> runInstall(InstallPhpExtensionCommand& command);
    QCoro::Task<> runRemove(RemovePhpExtensionCommand& command);

    // The progress receiver of the running operation; reports that arrive after it ended are
    // dropped, so they cannot raise the overlay again.
    BrewProgressCallback progressReceiver();

Q_SIGNALS:
    void searchTextChanged();
    void highlightChanged();
    // The list the window shows may differ (a load, the search).
    void rowsChanged();

private:
    // Refuses (with the alert) while another PHP operation runs; otherwise marks the run busy.
    bool begin();
    // Runs the command with the busy state on and the watchers muted; on success the list of the
    // version shown at the start is loaded again, on failure the last output lines are shown.
    QCoro::Task<> runOperation(BrewCommand& command, bool reportsPreparing);
    QCoro::Task<> finish();
    void showFailure(const QStringList& log);

    QString m_searchText;
    std::optional<QString> m_highlighted;
    quint64 m_highlightGeneration = 0;
    quint64 m_operation = 0;
    bool m_operationRunning = false;
    bool m_waitingToCheckEmpty = false;
};
