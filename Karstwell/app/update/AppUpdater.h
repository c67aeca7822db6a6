#pragma once

#include "app/update/AppVersion.h"
#include "app/update/CaskFile.h"
#include "app/update/UpdateCheckResult.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Container;

// Karstwell's check for a newer release of itself, the alerts that tell the outcome, and the
// hand-over to the self-updater. One instance per check; the alert's buttons keep it alive.
class AppUpdater : public std::enable_shared_from_this<AppUpdater>
{
public:
    std::optional<CaskFile> caskFile;
    std::optional<AppVersion> latestVersionOnline;
    bool interactive = false;

    // Reads the cask file and its version; the comparison and its alert follow from the event
    // loop, after this has returned. A background check only ever shows the newer-version alert.
    QCoro::Task<UpdateCheckResult> checkForUpdates(bool interactive);
    // Whether the update address names a newer release than the running one, asked without any
    // alert; nothing when it cannot be read. The answer is kept as the program's release status.
    static QCoro::Task<std::optional<bool>> findNewerRelease();

    void showNewerVersionAlert();
    static void showCouldNotCheckForUpdateAlert();
    static void showIsLatestVersionAlert();
    QUrl releaseNotesUrl() const;

    // Copies the self-updater into the updater folder, writes the manifest there and starts that
    // copy. Nothing is started when the manifest could not be written, nor when another user could
    // change the folder or anything above it up to the home (the alert names what).
    QCoro::Task<bool> installWithSelfUpdater();
    // Makes the updater folder (only this user's), puts a fresh copy of the self-updater in a folder
    // of its own and the manifest beside it. False when it could not; `untrusted`, when given, then
    // names the first folder another user could change (empty when that was not why).
    QCoro::Task<bool> prepareSelfUpdater(Container* container, QString updaterSourcePath, QString manifest,
                                         QString* untrusted = nullptr);

    // At start-up: after a completed update, cleans up and tells the user; always removes a
    // leftover copy of the self-updater.
    static void checkIfUpdateWasPerformed();
    static void removeCaskroomDirectory(Container* container);
    static void notifyAboutInstalledUpdate();

    // "~/.config/karstwell/updater" of the container's home.
    static QString updaterDirectory(Container* container);
    static QString selfUpdaterName() { return QStringLiteral("Karstwell Self-Updater.app"); }
    // Where the release cask file is read: the update-check endpoint, unless a test points elsewhere.
    static QUrl caskUrl();
    static void setCaskUrlForTesting(std::optional<QUrl> url);
    // The running version ("1.2.0_34") the check compares with, in place of the program's own.
    static void setRunningVersionForTesting(std::optional<QString> version);

private:
    void presentOutcome();
};
