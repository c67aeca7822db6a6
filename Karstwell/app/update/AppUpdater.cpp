#include "app/update/AppUpdater.h"

#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "KwAppUpdater/SafeFiles.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "core/settings/ReleaseStatus.h"
#include "core/web/RealWebApi.h"
#include "platform/Browser.h"
#include "ui/LocalNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString rawValue(UpdateCheckResult result)
{
    switch (result) {
    case UpdateCheckResult::success:
        return QStringLiteral("success");
    case UpdateCheckResult::networkError:
        return QStringLiteral("networkError");
    case UpdateCheckResult::parseError:
        return QStringLiteral("parseError");
    }
    return {};
}

namespace {

std::optional<QUrl>& caskUrlOverride()
{
    static std::optional<QUrl> url;
    return url;
}

std::optional<QString>& runningVersionOverride()
{
    static std::optional<QString> version;
    return version;
}

QString runningVersionText()
{
    return runningVersionOverride().value_or(App::shortVersion() + u'_' + App::bundleVersion());
}

QString fullVersion()
{
    return App::shortVersion() + QStringLiteral(" (") + App::bundleVersion() + u')';
}

// Installed as a Homebrew cask: Homebrew keeps a record of the program in its Caskroom.
bool installedThroughCask(Container* container)
{
    return container && container->paths && container->filesystem &&
           container->filesystem->directoryExists(container->paths->caskroomPath());
}

bool usesTheRealDisk(Container* container)
{
    return container && dynamic_cast<RealFileSystem*>(container->filesystem.get()) != nullptr;
}

void showPlainAlert(const QString& key, const QString& subtitleValue = QString())
{
    QString subtitle = localized(key + QStringLiteral(".subtitle"));
    if (!subtitleValue.isEmpty())
        subtitle = subtitle.arg(subtitleValue);
    KwAlert()
        .withInformation(localized(key + QStringLiteral(".title")), subtitle, QString())
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}

// What the hand-over finds in the updater folder before it touches anything there.
enum class FolderState
{
    free,
    updaterRunning,
    notOwned,
    unusable
};

FolderState updaterFolderState(const QString& directory, QString* path)
{
    using KwAppUpdater::SafeFiles::LockAttempt;
    const QString lock = directory + QStringLiteral("/updater.lock");
    *path = lock;
    if (!KwAppUpdater::SafeFiles::exists(lock))
        return FolderState::free;
    // Only a probe: the self-updater takes the lock itself.
    const LockAttempt attempt = KwAppUpdater::SafeFiles::takeLock(lock);
    KwAppUpdater::SafeFiles::unlock(attempt.descriptor);
    switch (attempt.state) {
    case LockAttempt::State::held:
        return FolderState::free;
    case LockAttempt::State::busy:
        return FolderState::updaterRunning;
    case LockAttempt::State::notOwned:
        return FolderState::notOwned;
    case LockAttempt::State::failed:
        break;
    }
    return FolderState::unusable;
}

// Makes each missing folder from the home down to the updater folder, only this user's (0700): a
// folder another user could change is refused before anything goes in. The first folder that is
// not sound, or empty when all are (a folder that could not be made is no such folder).
QString makeTrustedFolders(const QString& home, const QString& directory)
{
    if (const QString untrusted = KwAppUpdater::SafeFiles::firstUntrustedPath(directory, home); !untrusted.isEmpty())
        return untrusted;
    // The folders that are there are this user's alone, so no one else can slip anything in
    // while the missing ones are made inside them.
    const QStringList parts = QDir(home).relativeFilePath(directory).split(u'/', Qt::SkipEmptyParts);
    QString folder = QDir::cleanPath(home);
    for (const QString& part : parts) {
        folder += u'/' + part;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return QString();
    }
    return KwAppUpdater::SafeFiles::firstUntrustedPath(directory, home);
}

bool isEarlyAccessBuild()
{
    return App::identifier().contains(QStringLiteral(".karstwell."));
}

// The release cask, or nothing when it could not be had or read. An address the user named is
// asked over the network even when a described machine answers the program's requests: it is
// where the user wants this program's releases looked up.
QCoro::Task<std::optional<CaskFile>> fetchCaskFile()
{
    Container* container = App::shared().container.get();
    std::shared_ptr<WebApiProtocol> web = container ? container->webApi : nullptr;
    if (Constants::Urls::ConfiguredUpdateCheckEndpoint() && !caskUrlOverride() && container &&
        !dynamic_cast<RealWebApi*>(web.get()))
        web = std::make_shared<RealWebApi>(container);
    std::optional<CaskFile> cask;
    try {
        cask = co_await CaskFile::from(AppUpdater::caskUrl(), container, web.get());
    } catch (const std::exception&) {
        cask.reset();
    }
    co_return cask;
}

} // namespace

QCoro::Task<UpdateCheckResult> AppUpdater::checkForUpdates(bool interactive)
{
    this->interactive = interactive;
    Log::info(QStringLiteral("The app will search for updates..."));

    std::optional<CaskFile> cask = co_await fetchCaskFile();
    // A failed check is logged, and told only to a user who asked for it.
    auto failed = [interactive](const QString& line, UpdateCheckResult result) {
        Log::err(line);
        if (interactive)
            showCouldNotCheckForUpdateAlert();
        return result;
    };
    if (!cask)
        co_return failed(QStringLiteral("Could not get a valid CaskFile from the endpoint."),
                         UpdateCheckResult::networkError);
    caskFile = cask;
    const auto version = AppVersion::from(cask->version());
    if (!version)
        co_return failed(QStringLiteral("The version string from the CaskFile could not be read."),
                         UpdateCheckResult::parseError);
    latestVersionOnline = version;
    if (const auto running = AppVersion::from(runningVersionText()))
        ReleaseStatus::setNewerReleaseExists(*running < *version);
    Log::info(QStringLiteral("The latest version read from the endpoint is: v") + version->textForm() +
              QStringLiteral("."));

    // The alert comes from the event loop, so the caller resumes first.
    QTimer::singleShot(0, qApp, [self = shared_from_this()] { self->presentOutcome(); });
    co_return UpdateCheckResult::success;
}

QCoro::Task<std::optional<bool>> AppUpdater::findNewerRelease()
{
    const std::optional<CaskFile> cask = co_await fetchCaskFile();
    const std::optional<AppVersion> latest = cask ? AppVersion::from(cask->version()) : std::nullopt;
    const std::optional<AppVersion> running = AppVersion::from(runningVersionText());
    if (!latest || !running)
        co_return std::nullopt;
    const bool newer = *running < *latest;
    ReleaseStatus::setNewerReleaseExists(newer);
    co_return newer;
}

void AppUpdater::presentOutcome()
{
    // The self-updater decides with the same comparison, so what is offered here is installed.
    const QString running = runningVersionText();
    if (caskFile && KwAppUpdater::isLaterRelease(caskFile->version(), running)) {
        Log::info(QStringLiteral("Karstwell v") + latestVersionOnline->textForm() +
                  QStringLiteral(" is available; this is v") + running + u'.');
        showNewerVersionAlert();
        return;
    }
    Log::info(QStringLiteral("Karstwell v") + running + QStringLiteral(" is up to date."));
    if (interactive)
        showIsLatestVersionAlert();
}

void AppUpdater::showNewerVersionAlert()
{
    const QString versionText = latestVersionOnline->version + QStringLiteral(" (") +
                                QString::number(latestVersionOnline->build.value_or(0)) + u')';
    const QString description = installedThroughCask(App::shared().container.get())
                                    ? localized(QStringLiteral("updater.installation_source.brew"))
                                          .arg(QStringLiteral("brew upgrade karstwell"))
                                    : localized(QStringLiteral("updater.installation_source.direct"));
    auto self = shared_from_this();
    KwAlert()
        .withInformation(
            localized(QStringLiteral("updater.alerts.newer_version_available.title")).arg(versionText),
            localized(QStringLiteral("updater.alerts.newer_version_available.subtitle")), description)
        .withPrimary(localized(QStringLiteral("updater.alerts.buttons.install")),
                     [self](KwAlertVC& alert) {
                         alert.close(KwAlert::firstButton);
                         QTimer::singleShot(0, qApp, [self] {
                             [](std::shared_ptr<AppUpdater> updater) -> QCoro::Task<> {
                                 try {
                                     co_await updater->installWithSelfUpdater();
                                 } catch (const std::exception& error) {
                                     Log::err(QStringLiteral("The hand-over to the self-updater failed: ") +
                                              QString::fromUtf8(error.what()));
                                 }
                             }(self);
                         });
                     })
        .withSecondary(localized(QStringLiteral("updater.alerts.buttons.release_notes")),
                       [self](KwAlertVC&) { platform::openInBrowser(self->releaseNotesUrl()); })
        .withTertiary(localized(QStringLiteral("updater.alerts.buttons.dismiss")))
        .show(interactive ? KwAlertUrgency::bringToFront : KwAlertUrgency::urgentRequestAttention);
}

void AppUpdater::showCouldNotCheckForUpdateAlert()
{
    KwAlert()
        .withInformation(localized(QStringLiteral("updater.alerts.cannot_check_for_update.title")),
                         localized(QStringLiteral("updater.alerts.cannot_check_for_update.subtitle")),
                         localized(QStringLiteral("updater.alerts.cannot_check_for_update.description"))
                             .arg(fullVersion()))
        .withTertiary(localized(QStringLiteral("updater.alerts.buttons.releases_on_github")),
                      [](KwAlertVC&) { platform::openInBrowser(Constants::Urls::ReleasesPage()); })
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}

void AppUpdater::showIsLatestVersionAlert()
{
    KwAlert()
        .withInformation(
            localized(QStringLiteral("updater.alerts.is_latest_version.title")),
            localized(QStringLiteral("updater.alerts.is_latest_version.subtitle")).arg(App::shortVersion()),
            QString())
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}

QUrl AppUpdater::releaseNotesUrl() const
{
    if (isEarlyAccessBuild())
        return Constants::Urls::EarlyAccessReleaseNotes();
    QUrl page = Constants::Urls::ReleasesPage();
    const QStringList pieces = caskFile ? caskFile->url().split(u'/', Qt::SkipEmptyParts) : QStringList();
    if (pieces.size() < 2)
        return page;
    // The tag comes from the network: it becomes one encoded path segment, nothing more.
    const QString tag = QString::fromLatin1(QUrl::toPercentEncoding(pieces.at(pieces.size() - 2)));
    QString path = page.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    page.setPath(path + QStringLiteral("tag/") + tag, QUrl::StrictMode);
    return page;
}

QString AppUpdater::updaterDirectory(Container* container)
{
    return container->paths->homePath() + QStringLiteral("/.config/karstwell/updater");
}

QUrl AppUpdater::caskUrl()
{
    return caskUrlOverride().value_or(Constants::Urls::UpdateCheckEndpoint());
}

void AppUpdater::setCaskUrlForTesting(std::optional<QUrl> url)
{
    caskUrlOverride() = std::move(url);
}

void AppUpdater::setRunningVersionForTesting(std::optional<QString> version)
{
    runningVersionOverride() = std::move(version);
}

QCoro::Task<bool> AppUpdater::installWithSelfUpdater()
{
    if (!caskFile)
        co_return false;
    Container* container = App::shared().container.get();
    // The self-updater replaces the bundle on this computer's disk; against a described machine
    // (the demo, a test configuration) there is nothing real to replace, and it says so.
    if (!usesTheRealDisk(container)) {
        Log::info(QStringLiteral("The described machine installs no updates."));
        showPlainAlert(QStringLiteral("updater.alerts.no_updates_here"));
        co_return false;
    }
    const QString directory = updaterDirectory(container);
    // A second press of Install while the self-updater works must not touch its folder; a lock
    // file of another user is refused, never waited on.
    QString lock;
    switch (updaterFolderState(directory, &lock)) {
    case FolderState::free:
        break;
    case FolderState::updaterRunning:
        Log::info(QStringLiteral("The self-updater is already installing an update."));
        showPlainAlert(QStringLiteral("updater.alerts.update_running"));
        co_return false;
    case FolderState::notOwned:
        Log::err(QStringLiteral("The update was not started: the lock file `") + lock +
                 QStringLiteral("` belongs to another user."));
        showPlainAlert(QStringLiteral("updater.alerts.handover_untrusted"), lock);
        co_return false;
    case FolderState::unusable:
        Log::err(QStringLiteral("The update was not started: `") + lock + QStringLiteral("` is no lock file."));
        showPlainAlert(QStringLiteral("updater.alerts.handover_failed"));
        co_return false;
    }
    const QString source = KwAppUpdater::BundleInfo::resourcesPath() + u'/' + selfUpdaterName();
    const auto manifest = KwAppUpdater::ReleaseManifest::fromCask(
        caskFile->url(), caskFile->sha256(), caskFile->signature(), caskFile->identifier(), caskFile->version());
    QString untrusted;
    const bool prepared = co_await prepareSelfUpdater(container, source, manifest.toJson(), &untrusted);
    if (!untrusted.isEmpty()) {
        Log::err(QStringLiteral("The update was not started: another user could change `") + untrusted +
                 QStringLiteral("`."));
        showPlainAlert(QStringLiteral("updater.alerts.handover_untrusted"), untrusted);
        co_return false;
    }
    if (!prepared) {
        showPlainAlert(QStringLiteral("updater.alerts.handover_failed"));
        co_return false;
    }
    // The copy is started, never the bundle in our resources, which the update replaces: the copy
    // in the folder just made, whose every folder up to the home was found to be this user's alone.
    const QString copy = directory + u'/' + selfUpdaterName();
    const QString program = KwAppUpdater::BundleInfo::executablePath(copy);
    if (const QString changed = KwAppUpdater::SafeFiles::firstUntrustedPath(
            program.isEmpty() ? copy : program, container->paths->homePath());
        !changed.isEmpty()) {
        Log::err(QStringLiteral("The update was not started: another user could change `") + changed +
                 QStringLiteral("`."));
        showPlainAlert(QStringLiteral("updater.alerts.handover_untrusted"), changed);
        co_return false;
    }
    const bool launched = co_await KwAppUpdater::LaunchControl::workspace().openApplication(copy);
    if (launched)
        Log::info(QStringLiteral("The updater has been launched successfully!"));
    else
        Log::err(QStringLiteral("The updater at `") + copy + QStringLiteral("` could not be launched."));
    co_return launched;
}

QCoro::Task<bool> AppUpdater::prepareSelfUpdater(Container* container, QString updaterSourcePath,
                                                 QString manifest, QString* untrusted)
{
    const QString directory = updaterDirectory(container);
    const QString home = container->paths->homePath();
    auto filesystem = container->filesystem;
    // What another user could change, found by the work on the pool and read here after it.
    auto found = std::make_shared<QString>();
    auto work = [filesystem, home, directory, updaterSourcePath, manifest, found]() -> bool {
        // The same rule as the self-updater's: every folder from the home down belongs to this
        // user and no one else may write to it, before anything is put there.
        *found = makeTrustedFolders(home, directory);
        if (!found->isEmpty())
            return false;
        if (!QFileInfo(directory).isDir()) {
            Log::err(QStringLiteral("The updater directory could not be made: ") + directory);
            return false;
        }
        const QString manifestPath = directory + QStringLiteral("/update.json");
        // A manifest of an earlier hand-over must never be installed instead of this one.
        if (!KwAppUpdater::SafeFiles::removeTree(manifestPath)) {
            Log::err(QStringLiteral("The earlier update manifest could not be removed."));
            return false;
        }
        // The copy goes into a folder made here and now: whatever lies at its name goes first (a
        // link as a link), and mkdir fails when anything took the name in between.
        const QString copy = directory + u'/' + selfUpdaterName();
        if (!KwAppUpdater::SafeFiles::removeTree(copy) || ::mkdir(QFile::encodeName(copy).constData(), 0700) != 0 ||
            !KwAppUpdater::BundleInstaller::copyTree(updaterSourcePath, copy)) {
            Log::err(QStringLiteral("The self-updater could not be copied from `") + updaterSourcePath +
                     QStringLiteral("`."));
            return false;
        }
        try {
            filesystem->writeAtomicallyToFile(manifestPath, manifest);
            // The self-updater trusts only a folder and a manifest no one else may change.
            QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
            QFile::setPermissions(manifestPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The update manifest could not be written: ") +
                     QString::fromUtf8(error.what()));
            return false;
        }
        return true;
    };
    const bool prepared = co_await runBlocking(std::move(work));
    if (untrusted)
        *untrusted = *found;
    co_return prepared;
}

void AppUpdater::removeCaskroomDirectory(Container* container)
{
    const QString path = container->paths->caskroomPath();
    if (!container->filesystem->directoryExists(path))
        return;
    Log::info(QStringLiteral("Removing the Caskroom directory for Karstwell..."));
    try {
        container->filesystem->remove(path);
        Log::info(QStringLiteral("Removed the Caskroom directory at `") + path + QStringLiteral("`."));
    } catch (const std::exception&) {
        Log::err(QStringLiteral("Automatically removing the Caskroom directory at `") + path +
                 QStringLiteral("` failed."));
    }
}

void AppUpdater::checkIfUpdateWasPerformed()
{
    Container* container = App::shared().container.get();
    const QString directory = updaterDirectory(container);
    const QString marker = directory + QStringLiteral("/upgrade.success");
    auto& fs = *container->filesystem;
    if (fs.fileExists(marker)) {
        QTimer::singleShot(0, qApp, [] { notifyAboutInstalledUpdate(); });
        Log::info(
            QStringLiteral("The `upgrade.success` file was found! An update was installed. Cleaning up..."));
        try {
            fs.remove(marker);
        } catch (const std::exception&) {
        }
        // Homebrew's record of the old version goes only once the new one is confirmed.
        removeCaskroomDirectory(container);
    }
    const QString remnant = directory + u'/' + selfUpdaterName();
    if (fs.anyExists(remnant)) {
        Log::info(QStringLiteral("A remnant of the self-updater must still be removed..."));
        try {
            fs.remove(remnant);
        } catch (const std::exception&) {
        }
    }
}

void AppUpdater::notifyAboutInstalledUpdate()
{
    const QString title = localized(QStringLiteral("notification.karstwell_updated.title"));
    const QString body =
        isEarlyAccessBuild()
            ? localized(QStringLiteral("notification.karstwell_updated_dev.desc"))
                  .arg(App::shortVersion(), App::bundleVersion())
            : localized(QStringLiteral("notification.karstwell_updated.desc")).arg(App::shortVersion());
    LocalNotification::send(title, body, std::nullopt);
}
