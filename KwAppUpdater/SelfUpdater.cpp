#include "KwAppUpdater/SelfUpdater.h"

#include "KwAppUpdater/Alert.h"
#include "KwAppUpdater/ArchiveExtractor.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/FileDownloader.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/ProgressWindowController.h"
#include "KwAppUpdater/ProgressWindowState.h"
#include "KwAppUpdater/ReleaseSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace KwAppUpdater {

SelfUpdater::SelfUpdater(QString appName, QStringList bundleIdentifiers, QString selfUpdaterPath,
                         std::optional<QIcon> downloadProgressImage,
                         ProgressWindowDisplayMode progressWindowDisplayMode,
                         std::optional<double> downloadTimeout, QObject* parent)
    : QObject(parent), appName(std::move(appName)), bundleIdentifiers(std::move(bundleIdentifiers)),
      selfUpdaterPath(std::move(selfUpdaterPath)), downloadProgressImage(std::move(downloadProgressImage)),
      progressWindowDisplayMode(progressWindowDisplayMode), downloadTimeout(downloadTimeout),
      installRoot(defaultInstallRoot()), publicKey(ReleaseSignature::configuredPublicKey())
{
}

SelfUpdater::~SelfUpdater() = default;

QString SelfUpdater::defaultInstallRoot()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Applications");
#else
    const QString configured = qEnvironmentVariable("KARSTWELL_INSTALL_ROOT");
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/Applications") : configured;
#endif
}

void SelfUpdater::startUpdate()
{
    Alert::appName = appName;
    [](SelfUpdater* self) -> QCoro::Task<> {
        bool installed = false;
        try {
            installed = co_await self->performUpdate();
        } catch (const std::exception& error) {
            Log::text(QStringLiteral("The update stopped: ") + QString::fromUtf8(error.what()));
            self->fail(QString::fromUtf8(error.what()));
        }
        Q_EMIT self->finished(installed);
    }(this);
}

void SelfUpdater::fail(const QString& description)
{
    if (m_window)
        m_window->close();
    Alert::show(description, true);
}

void SelfUpdater::advanceToStep(int index)
{
    if (m_window && m_window->state()->stepTitles().size() > index)
        m_window->state()->setCurrentStepIndex(index);
}

QCoro::Task<bool> SelfUpdater::performUpdate()
{
    const QString equals(43, u'=');
    Log::text(equals);
    Log::text(Executable::name() + QStringLiteral(", version ") + Executable::fullVersion());
    Log::text(QStringLiteral("Using AppUpdater by Orlundt"));
    Log::text(equals);
    QStringList quoted;
    for (const QString& identifier : bundleIdentifiers)
        quoted << u'"' + identifier + u'"';
    Log::text(QStringLiteral("Configured for ") + appName + QStringLiteral(" bundles: [") +
              quoted.join(QStringLiteral(", ")) + u']');

    updaterPath = QString(selfUpdaterPath).replace(u'~', QDir::homePath());
    Log::text(QStringLiteral("Updater directory set to: ") + updaterPath);
    manifestPath = updaterPath + QStringLiteral("/update.json");

    const auto manifest = parseManifest();
    if (!manifest)
        co_return false;
    const auto url = validateDownloadURL(manifest->url);
    if (!url)
        co_return false;
    if (!verifyManifest(*manifest))
        co_return false;

    m_window = makeProgressWindowController();
    if (progressWindowDisplayMode.kind == ProgressWindowDisplayMode::Kind::always)
        m_window->show();
    else
        m_window->reveal(progressWindowDisplayMode.seconds);

    const QString archive = co_await downloadAndVerify(manifest->sha256, *url);
    if (archive.isEmpty())
        co_return false;

    advanceToStep(1);
    const QString bundle = extractUpdate(archive);
    if (bundle.isEmpty())
        co_return false;

    advanceToStep(2);
    if (!co_await LaunchControl::terminateApplications(bundleIdentifiers, quitTimeout, 0.2)) {
        fail(fill(Translations::errorCouldNotQuitApp, appName));
        co_return false;
    }

    // The application is installed under its own fixed name, whatever the archive called it.
    const QString name = appName + QStringLiteral(".app");
    Log::text(QStringLiteral("Removing ") + name + QStringLiteral(" before replacing..."));
    QString installed;
    try {
        installed = BundleInstaller::install(bundle, installRoot, name);
    } catch (const BundleInstaller::Error& error) {
        Log::text(QStringLiteral("The update could not be installed: ") + error.message);
        fail(fill(Translations::errorInstallFailed, appName));
        co_return false;
    }
    QFile::remove(archive);
    QFile::remove(manifestPath);
    QDir(updaterPath + QStringLiteral("/extracted")).removeRecursively();
    QFile marker(updaterPath + QStringLiteral("/upgrade.success"));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Append))
        Log::text(QStringLiteral("The marker upgrade.success could not be written."));
    marker.close();
    Log::text(QStringLiteral("Installed the update at ") + installed);

    co_await LaunchControl::workspace().openApplication(installed);
    if (m_window)
        m_window->close();
    if (Alert::quitAction)
        Alert::quitAction();
    co_return true;
}

std::optional<ReleaseManifest> SelfUpdater::parseManifest()
{
    Log::text(QStringLiteral("Checking manifest file at ") + manifestPath + QStringLiteral("..."));
    QFile file(manifestPath);
    std::optional<ReleaseManifest> manifest;
    if (file.open(QIODevice::ReadOnly))
        manifest = ReleaseManifest::fromJson(file.readAll());
    if (!manifest) {
        Log::text(QStringLiteral("Parsing the manifest failed (or the manifest file doesn't exist)!"));
        fail(fill(Translations::errorManifestMissing, appName));
    }
    return manifest;
}

std::optional<QUrl> SelfUpdater::validateDownloadURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Only https: the archive is downloaded code, so it never comes in the clear or from a file.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        Log::text(QStringLiteral("The manifest URL is invalid: ") + text);
        fail(fill(Translations::errorInvalidDownloadUrl, appName));
        return std::nullopt;
    }
    const QString last = url.fileName();
    if (last.isEmpty() || last == QStringLiteral(".") || last == QStringLiteral("..")) {
        Log::text(QStringLiteral("The manifest URL does not point to a downloadable file: ") + text);
        fail(fill(Translations::errorInvalidDownloadUrl, appName));
        return std::nullopt;
    }
    return url;
}

bool SelfUpdater::verifyManifest(const ReleaseManifest& manifest)
{
    if (!ReleaseSignature::isSha256Hex(manifest.sha256)) {
        Log::text(QStringLiteral("The manifest's checksum is not a SHA-256 digest: ") + manifest.sha256);
        fail(Translations::errorChecksumMismatch);
        return false;
    }
    if (!ReleaseSignature::verify(manifest.sha256, manifest.signature, publicKey)) {
        Log::text(QStringLiteral("The release signature is missing or does not match. Cancelling!"));
        fail(Translations::errorChecksumMismatch);
        return false;
    }
    return true;
}

ProgressWindowController* SelfUpdater::makeProgressWindowController()
{
    auto* state = new ProgressWindowState({Translations::stepDownloading, Translations::stepExtracting,
                                           fill(Translations::stepRestarting, appName)},
                                          0, this);
    auto* controller =
        new ProgressWindowController(state,
                                     {fill(Translations::windowTitle, appName),
                                      Translations::waitingForDownloadSize, Translations::byteCountFormat},
                                     0, downloadProgressImage, this);
    controller->contentTopOffset = 32;
    return controller;
}

QString SelfUpdater::describe(const DownloadError& error)
{
    switch (error.kind) {
    case DownloadError::Kind::httpStatus:
        return fill(Translations::errorUnexpectedStatus, QString::number(error.status));
    case DownloadError::Kind::fileSystem:
        return fill(Translations::errorFileNotSaved, error.detail);
    case DownloadError::Kind::timedOut:
        return Translations::errorDownloadTimedOut;
    case DownloadError::Kind::transport:
        break;
    }
    return error.detail;
}

QCoro::Task<QString> SelfUpdater::downloadAndVerify(QString sha256, QUrl url)
{
    // The archive and what it unpacks to stay private to this user.
    QFile::setPermissions(updaterPath,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir folder(updaterPath);
    for (const QString& old : folder.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden))
        folder.remove(old);
    const QString destination = updaterPath + u'/' + archiveFileName();

    ProgressWindowState* state = m_window->state();
    FileDownloader downloader([state](qint64 written, qint64 total) {
        state->setBytesWritten(written);
        state->setTotalBytes(total);
    });
    FileDownloader::Result result;
    try {
        result =
            co_await downloader.download(url, destination, stallTimeout, downloadTimeout.value_or(900.0));
    } catch (const DownloadError& error) {
        const QString description = describe(error);
        Log::text(QStringLiteral("The update could not be downloaded: ") + description);
        fail(fill(Translations::errorDownloadFailed, description));
        co_return QString();
    }

    Log::text(QStringLiteral("Comparing checksums...\nExpected SHA256: ") + sha256 +
              QStringLiteral("\nActual SHA256: ") + result.sha256);
    if (result.sha256.compare(sha256, Qt::CaseInsensitive) != 0) {
        Log::text(QStringLiteral("The checksums failed to match. Cancelling!"));
        fail(Translations::errorChecksumMismatch);
        co_return QString();
    }
    co_return destination;
}

QString SelfUpdater::extractUpdate(const QString& archive)
{
    const QString folder = updaterPath + QStringLiteral("/extracted");
    QDir(folder).removeRecursively();
    // A fresh folder only this user can enter.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir() ||
        !QFile::setPermissions(folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        fail(fill(Translations::errorUpdaterDirectoryMissing, selfUpdaterPath));
        return {};
    }
    try {
        ArchiveExtractor::extract(archive, folder);
    } catch (const ArchiveExtractor::Error& error) {
        Log::text(QStringLiteral("The archive could not be unpacked: ") + error.message);
        fail(fill(Translations::errorExtractionFailed, selfUpdaterPath));
        return {};
    }
    const QString bundle = findExtractedApp(folder);
    if (bundle.isEmpty()) {
        fail(fill(Translations::errorExtractionFailed, selfUpdaterPath));
        return {};
    }
    Log::text(QStringLiteral("Finished extracting: ") + bundle);
    if (!isValidAppBundle(bundle)) {
        fail(fill(Translations::errorExtractionFailed, selfUpdaterPath));
        return {};
    }
    return bundle;
}

QString SelfUpdater::findExtractedApp(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo info(dir.filePath(name));
        if (info.suffix() == QStringLiteral("app") && info.isDir() && !info.isSymLink())
            return info.absoluteFilePath();
    }
    return {};
}

bool SelfUpdater::isValidAppBundle(const QString& bundle)
{
    if (!BundleInfo::isValidAppBundle(bundle))
        return false;
    const QString identifier =
        BundleInfo::read(bundle)->value(QStringLiteral("CFBundleIdentifier")).toString();
    if (!bundleIdentifiers.contains(identifier)) {
        Log::text(QStringLiteral("The unpacked application is not one of the configured bundles: ") +
                  identifier);
        return false;
    }
    return true;
}

} // namespace KwAppUpdater
