/*
 * Looks for a later release in a cask file and, when the user agrees, starts a separate updater.
 * `perform` reads the cask on a pool thread and then ends in one of three alerts: no usable cask,
 * up to date, or newer version. Of these, only the last leads on to `launchSelfUpdater`, which
 * puts a fresh copy and a manifest in the updater folder before it starts the copy. The coroutine
 * and the Install callback both use this object, so it must outlive them.
 */
#include "KwAppUpdater/UpdateCheck.h"

#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/SafeFiles.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent>

namespace KwAppUpdater {

std::function<void(const QUrl&)> UpdateCheck::openUrl = [](const QUrl& url) {
    if (url.scheme() == QStringLiteral("https"))
        QDesktopServices::openUrl(url);
};

std::function<bool(const QString&)> UpdateCheck::openApplication = SystemApplicationWorkspace::startBundle;

UpdateCheck::UpdateCheck(QString selfUpdaterName, QString selfUpdaterPath, QUrl caskUrl, bool isInteractive)
    : caskUrl(std::move(caskUrl)), selfUpdaterName(std::move(selfUpdaterName)),
      selfUpdaterPath(std::move(selfUpdaterPath)), isInteractive(isInteractive)
{
}

// The callback is asked while the alert is being built, so it has to be set before `perform` gets
// that far. Returning this object lets the call be chained.
UpdateCheck& UpdateCheck::withReleaseNotesUrlCallback(ReleaseNotesUrlCallback callback)
{
    releaseNotesUrlCallback = std::move(callback);
    return *this;
}

QCoro::Task<> UpdateCheck::perform()
{
    // The worker gets its own copy of the address and so never touches this object from another
    // thread.
    const QUrl url = caskUrl;
    // Named before awaiting: g++ 12 frees an inline capturing lambda's captures twice here.
    auto read = [url] { return KwCaskFile::from(url); };
    auto future = QtConcurrent::run(std::move(read));
    // Control returns to the caller here and comes back on the awaiting thread, which keeps the
    // alerts below off the worker.
    const std::optional<KwCaskFile> cask = co_await future;
    if (!cask) {
        Log::text(QStringLiteral("The contents of the CaskFile at '") + caskUrl.toString() +
                  QStringLiteral("' could not be retrieved."));
        presentCouldNotRetrieveUpdate();
        co_return;
    }
    // Version and build are joined into one text: version 2.3 with build 41 gives "2.3_41".
    const QString runningText = Executable::version() + u'_' + Executable::build();
    const auto running = AppVersion::from(runningText);
    const auto online = AppVersion::from(cask->version());
    if (!online) {
        Log::text(QStringLiteral("The version string from the CaskFile could not be read."));
        presentCouldNotRetrieveUpdate();
        co_return;
    }
    Log::text(QStringLiteral("The latest version read from '") + caskUrl.fileName() +
              QStringLiteral("' is: v") + online->textForm() + QStringLiteral("."));
    // A running version that cannot be parsed costs no more than this log line, because the
    // comparison below takes the two texts and not `running`.
    if (running)
        Log::text(QStringLiteral("The current version is v") + running->textForm() + QStringLiteral("."));
    if (isLaterRelease(cask->version(), runningText))
        presentNewerVersionAvailable(*cask, *online);
    else
        presentUpToDate();
}

void UpdateCheck::presentUpToDate()
{
    Log::text(QStringLiteral("Application is up-to-date!"));
    // A background check ends here with just the log line; unlike a newer version, this result is
    // not worth interrupting the user for.
    if (!isInteractive)
        return;
    KwAlert()
        .withInformation(fill(Translations::isLatestVersionTitle, Executable::name()),
                         Translations::isLatestVersionDescription, QString())
        .withPrimary(Translations::buttonOk)
        .show(KwAlertUrgency::bringToFront);
}

void UpdateCheck::presentCouldNotRetrieveUpdate()
{
    Log::text(QStringLiteral("Could not retrieve update manifest!"));
    if (!isInteractive)
        return;
    KwAlert()
        .withInformation(Translations::cannotCheckForUpdateTitle,
                         Translations::cannotCheckForUpdateDescription, QString())
        .withPrimary(Translations::buttonOk)
        .show(KwAlertUrgency::bringToFront);
}

// Shown in background checks too. The Install callback holds its own copy of the cask, since the
// caller's lives in the frame of `perform`, which may be gone when the button is pressed.
void UpdateCheck::presentNewerVersionAvailable(const KwCaskFile& caskFile, const AppVersion& version)
{
    Log::text(QStringLiteral("A newer version is available!"));
    KwAlert alert;
    alert
        .withInformation(fill(Translations::newerVersionAvailableTitle, Executable::name()),
                         fill(Translations::newerVersionAvailableSubtitle, version.version),
                         Translations::newerVersionAvailableDescription)
        .withPrimary(Translations::buttonInstall,
                     [this, caskFile](KwAlertVC& vc) {
                         // The alert is closed first, because the launch copies a whole bundle
                         // before it returns.
                         vc.close(KwAlert::firstButton);
                         launchSelfUpdater(caskFile);
                     })
        .withTertiary(true, Translations::buttonDismiss, KwAlert::closeWith(KwAlert::firstButton));
    // The button appears only if a callback is set and it returns an address for this cask; an
    // empty result leaves the alert with Install and Dismiss.
    if (releaseNotesUrlCallback)
        if (const auto notes = releaseNotesUrlCallback(caskFile))
            alert.withSecondary(true, Translations::buttonViewReleaseNotes, [notes](KwAlertVC&) {
                // Calling an empty std::function would throw, and this one can be replaced from
                // outside.
                if (openUrl)
                    openUrl(*notes);
            });
    alert.show(isInteractive ? KwAlertUrgency::bringToFront : KwAlertUrgency::urgentRequestAttention);
}

// Each step relies on the one before, and the first reported failure ends the launch with false.
// The copy is started last, when the manifest it needs is complete and the permissions have been
// narrowed.
bool UpdateCheck::launchSelfUpdater(const KwCaskFile& caskFile)
{
    const QString source = BundleInfo::resourcesPath() + u'/' + selfUpdaterName;
    // "~" is expanded here, never by a shell.
    const QString directory = QString(selfUpdaterPath).replace(u'~', QDir::homePath());
    const QString copy = directory + u'/' + selfUpdaterName;
    const QString manifestPath = directory + QStringLiteral("/update.json");
    if (!QDir().mkpath(directory)) {
        Log::text(QStringLiteral("The updater directory could not be created: ") + directory);
        return false;
    }
    // An earlier manifest must never be installed in place of this one.
    QFile::remove(manifestPath);
    // Clearing the old copy keeps files that this self-updater no longer has from lingering among
    // the new ones.
    SafeFiles::removeTree(copy);
    if (!BundleInstaller::copyTree(source, copy)) {
        Log::text(QStringLiteral("The self-updater could not be copied from ") + source);
        return false;
    }
    // QSaveFile writes to a temporary file and renames it in `commit`, so a full disk or a short
    // write leaves no partial update.json.
    QSaveFile file(manifestPath);
    const QByteArray manifest =
        ReleaseManifest::fromCask(caskFile.url(), caskFile.sha256(), caskFile.signature(),
                                  caskFile.identifier(), caskFile.version())
            .toJson()
            .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(manifest) != manifest.size() || !file.commit()) {
        Log::text(QStringLiteral("The update manifest could not be written to ") + manifestPath);
        return false;
    }
    // The self-updater trusts only a folder and a manifest no one else may change.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(manifestPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The copy runs, so the update may replace the host's bundle, resources and all.
    if (!openApplication || !openApplication(copy))
        return false;
    Log::text(QStringLiteral("The updater has been launched successfully!"));
    return true;
}

} // namespace KwAppUpdater
