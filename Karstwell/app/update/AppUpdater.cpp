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
#include "platform/Browser.h"
#include "ui/LocalNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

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

QString runningVersionText()
{
    return App::shortVersion() + u'_' + App::bundleVersion();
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

bool selfUpdaterIsRunning(Container* container)
{
    bool busy = false;
    const QString lock = AppUpdater::updaterDirectory(container) + QStringLiteral("/updater.lock");
    if (!KwAppUpdater::SafeFiles::exists(lock))
        return false;
    KwAppUpdater::SafeFiles::unlock(KwAppUpdater::SafeFiles::tryLock(lock, &busy));
    return busy;
}

bool isEarlyAccessBuild()
{
    return App::identifier().contains(QStringLiteral(".karstwell."));
}

} // namespace

QCoro::Task<UpdateCheckResult> AppUpdater::checkForUpdates(bool interactive)
{
    this->interactive = interactive;
    Log::info(QStringLiteral("The app will search for updates..."));

    std::optional<CaskFile> cask;
    try {
        cask = co_await CaskFile::from(caskUrl(), App::shared().container.get());
    } catch (const std::exception&) {
        cask.reset();
    }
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
    std::optional<CaskFile> cask;
    try {
        cask = co_await CaskFile::from(caskUrl(), App::shared().container.get());
    } catch (const std::exception&) {
        cask.reset();
    }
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
    const auto running = AppVersion::from(runningVersionText());
    if (running && latestVersionOnline && *running < *latestVersionOnline)
        showNewerVersionAlert();
    else if (interactive)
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

QCoro::Task<bool> AppUpdater::installWithSelfUpdater()
{
    if (!caskFile)
        co_return false;
    Container* container = App::shared().container.get();
    auto plainAlert = [](const QString& key) {
        KwAlert()
            .withInformation(localized(key + QStringLiteral(".title")), localized(key + QStringLiteral(".subtitle")),
                             QString())
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
    };
    // The self-updater replaces the bundle on this computer's disk; against a described machine
    // (the demo, a test configuration) there is nothing real to replace, and it says so.
    if (!usesTheRealDisk(container)) {
        Log::info(QStringLiteral("The described machine installs no updates."));
        plainAlert(QStringLiteral("updater.alerts.no_updates_here"));
        co_return false;
    }
    // A second press of Install while the self-updater works must not touch its folder.
    if (selfUpdaterIsRunning(container)) {
        Log::info(QStringLiteral("The self-updater is already installing an update."));
        plainAlert(QStringLiteral("updater.alerts.update_running"));
        co_return false;
    }
    const QString source = KwAppUpdater::BundleInfo::resourcesPath() + u'/' + selfUpdaterName();
    const auto manifest = KwAppUpdater::ReleaseManifest::fromCask(
        caskFile->url(), caskFile->sha256(), caskFile->signature(), caskFile->identifier(), caskFile->version());
    const bool prepared = co_await prepareSelfUpdater(container, source, manifest.toJson());
    if (!prepared) {
        KwAlert()
            .withInformation(localized(QStringLiteral("updater.alerts.handover_failed.title")),
                             localized(QStringLiteral("updater.alerts.handover_failed.subtitle")), QString())
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
        co_return false;
    }
    // The copy is started, never the bundle in our resources, which the update replaces.
    const QString copy = updaterDirectory(container) + u'/' + selfUpdaterName();
    const bool launched = co_await KwAppUpdater::LaunchControl::workspace().openApplication(copy);
    if (launched)
        Log::info(QStringLiteral("The updater has been launched successfully!"));
    else
        Log::err(QStringLiteral("The updater at `") + copy + QStringLiteral("` could not be launched."));
    co_return launched;
}

QCoro::Task<bool> AppUpdater::prepareSelfUpdater(Container* container, QString updaterSourcePath,
                                                 QString manifest)
{
    const QString directory = updaterDirectory(container);
    auto filesystem = container->filesystem;
    auto work = [filesystem, directory, updaterSourcePath, manifest]() -> bool {
        const QString manifestPath = directory + QStringLiteral("/update.json");
        try {
            filesystem->createDirectory(directory, true);
            // A manifest of an earlier hand-over must never be installed instead of this one.
            if (filesystem->anyExists(manifestPath))
                filesystem->remove(manifestPath);
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The updater directory could not be prepared: ") +
                     QString::fromUtf8(error.what()));
            return false;
        }
        const QString copy = directory + u'/' + selfUpdaterName();
        KwAppUpdater::SafeFiles::removeTree(copy);
        if (!KwAppUpdater::BundleInstaller::copyTree(updaterSourcePath, copy)) {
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
    co_return co_await runBlocking(std::move(work));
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
