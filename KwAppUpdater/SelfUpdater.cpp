/*
 * Runs one update of an installed application as a single coroutine, from reading a local manifest
 * to starting the new version. Each stage hands the next a checked value: the manifest yields a
 * URL and a release identity, the download yields an open descriptor, and unpacking yields a
 * bundle path. A stage that fails reports the failure itself and returns false, an empty value or
 * -1, so the caller only tidies up and stops. The lock taken early on is kept until the object is
 * destroyed, so the object has to outlive the whole run.
 */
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
#include "KwAppUpdater/SafeFiles.h"
#include "KwAppUpdater/AppVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KwAppUpdater {

// In the initialisers the name inside std::move is the parameter, not the member it shadows.
// installRoot and trustedTop start with defaults here and are public, so a host that wants other
// folders assigns them before startUpdate.
SelfUpdater::SelfUpdater(QString appName, QStringList bundleIdentifiers, QString selfUpdaterPath,
                         std::optional<QIcon> downloadProgressImage,
                         ProgressWindowDisplayMode progressWindowDisplayMode,
                         std::optional<std::chrono::duration<double>> downloadTimeout, QObject* parent)
    : QObject(parent), appName(std::move(appName)), bundleIdentifiers(std::move(bundleIdentifiers)),
      selfUpdaterPath(std::move(selfUpdaterPath)), downloadProgressImage(std::move(downloadProgressImage)),
      progressWindowDisplayMode(progressWindowDisplayMode), downloadTimeout(downloadTimeout),
      installRoot(defaultInstallRoot()), trustedTop(QDir::homePath())
{
}

// The lock is given up here and not at the end of performUpdate, so a second updater stays shut
// out for as long as this object lives, even after a failed run.
SelfUpdater::~SelfUpdater()
{
    SafeFiles::unlock(m_lock);
}

void SelfUpdater::startUpdate()
{
    Alert::appName = appName;
    // The object is passed as an argument, not captured: arguments are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the first suspension.
    [](SelfUpdater* self) -> QCoro::Task<> {
        bool installed = false;
        try {
            installed = co_await self->performUpdate();
        } catch (const std::exception& error) {
            // Exceptions that the stages do not handle themselves arrive here and are shown as
            // they are. installed is still false then, so finished reports a failure.
            Log::text(QStringLiteral("The update stopped: ") + QString::fromUtf8(error.what()));
            self->fail(QString::fromUtf8(error.what()));
        }
        Q_EMIT self->finished(installed);
    }(this);
}

// Ends the visible part of a failed run. The window is closed first so that no progress display
// stays behind the alert; m_window is still null when a check fails before the download stage.
void SelfUpdater::fail(const QString& description)
{
    if (m_window)
        m_window->close();
    Alert::show(description, true);
}

// Moves the progress display to a zero-based step. The guard ignores an index without a title:
// with three titles the last valid index is 2.
void SelfUpdater::advanceToStep(int index)
{
    if (m_window && m_window->state()->stepTitles().size() > index)
        m_window->state()->setCurrentStepIndex(index);
}

// The order of the stages matters: everything that can be checked locally comes before the
// network, and the running application is disturbed only once a verified bundle lies ready. The
// result turns true only after the new bundle is installed.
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

    // Works on a copy because replace edits in place, and selfUpdaterPath is still shown to the
    // user as it was configured. With the home folder /home/u, "~/updates" becomes
    // "/home/u/updates".
    updaterPath = QString(selfUpdaterPath).replace(u'~', QDir::homePath());
    Log::text(QStringLiteral("Updater directory set to: ") + updaterPath);
    manifestPath = updaterPath + QStringLiteral("/update.json");

    // An install that was cut short is put right before anything else: under the lock, so that
    // no other self-updater is between its renames meanwhile (without the folder there is none).
    const QString name = appName + QStringLiteral(".app");
    // prepareFolder gives up when the folder is missing, so this is the only chance to recover in
    // that case. When the folder exists, recovery waits for the lock below.
    if (!SafeFiles::exists(updaterPath))
        BundleInstaller::recover(installRoot, name);
    if (!prepareFolder())
        co_return false;
    BundleInstaller::recover(installRoot, name);

    const auto manifest = parseManifest();
    if (!manifest)
        co_return false;
    const auto url = validateDownloadURL(manifest->url);
    if (!url)
        co_return false;
    // The key must be loaded before the signature can be checked against it, and both happen
    // before any network access.
    if (!loadPublicKey() || !verifyManifest(*manifest))
        co_return false;
    // These are the values the signature was checked against. They are used twice more: for the
    // comparison with the installed version and for the comparison with the unpacked bundle.
    const ReleaseIdentity identity = manifest->identity();
    if (!isNewerThanInstalled(identity))
        co_return false;

    // Made only after the manifest has passed, so a refused manifest shows an alert and no
    // progress window. It must exist before downloadAndVerify, which uses its state without a null
    // check.
    m_window = makeProgressWindowController();
    if (progressWindowDisplayMode.kind == ProgressWindowDisplayMode::Kind::always)
        m_window->show();
    else
        m_window->reveal(progressWindowDisplayMode.delay);

    // On success this function owns the descriptor and has to close it; a negative value means
    // that the failure has already been reported.
    const int archive = co_await downloadAndVerify(manifest->sha256, *url);
    if (archive < 0)
        co_return false;

    advanceToStep(1);
    // The descriptor is closed before the result is looked at, so both outcomes release it. An
    // empty path means extractUpdate has already shown its alert, and only the files remain to be
    // removed.
    const QString bundle = extractUpdate(archive, identity);
    ::close(archive);
    if (bundle.isEmpty()) {
        discardDownload();
        co_return false;
    }

    // The running copies are asked to quit only now, so a bad download or archive never costs the
    // user an open application. They get quitTimeout, 10 seconds unless the host changes it.
    advanceToStep(2);
    const auto pollInterval = std::chrono::milliseconds(200);
    if (!co_await LaunchControl::terminateApplications(bundleIdentifiers, quitTimeout, pollInterval)) {
        discardDownload();
        fail(fill(Translations::errorCouldNotQuitApp, appName));
        co_return false;
    }

    // The application is installed under its own fixed name, whatever the archive called it.
    Log::text(QStringLiteral("Removing ") + name + QStringLiteral(" before replacing..."));
    QString installed;
    try {
        // The installer's error is caught here because the user gets a general message, while its
        // detail goes to the log.
        installed = BundleInstaller::install(bundle, installRoot, name);
    } catch (const BundleInstaller::Error& error) {
        Log::text(QStringLiteral("The update could not be installed: ") + error.message);
        discardDownload();
        fail(fill(Translations::errorInstallFailed, appName));
        co_return false;
    }
    // The manifest is removed only after a successful installation. After a failure it stays, so
    // the updater can be started again with the same one; after a success it cannot offer the same
    // release twice.
    discardDownload();
    QFile::remove(manifestPath);
    // Opening for appending creates the file when it is missing and leaves existing content alone.
    // A failure is only logged, because the new version is already in place.
    QFile marker(updaterPath + QStringLiteral("/upgrade.success"));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Append))
        Log::text(QStringLiteral("The marker upgrade.success could not be written."));
    marker.close();
    Log::text(QStringLiteral("Installed the update at ") + installed);

    // The new version is started before the quit action runs, since that action may end this
    // process. The finished signal follows only when this coroutine has returned, so after the
    // quit action was called.
    co_await LaunchControl::workspace().openApplication(installed);
    if (m_window)
        m_window->close();
    if (Alert::quitAction)
        Alert::quitAction();
    co_return true;
}

// Gives the same report for the updater folder, the manifest and the key settings.
// firstUntrustedPath names the offending path, which may be a parent of the one asked about, and
// an empty result means that none was found.
bool SelfUpdater::checkTrusted(const QString& path)
{
    const QString untrusted = SafeFiles::firstUntrustedPath(path, trustedTop);
    if (untrusted.isEmpty())
        return true;
    Log::text(QStringLiteral("Another user could change ") + untrusted + QStringLiteral(". Cancelling!"));
    fail(fill(Translations::errorUntrustedPath, untrusted));
    return false;
}

// Works in a fixed order: the folder must exist and belong to this user before its permissions are
// narrowed, and only then is the lock file opened in it. Nothing is created when the folder is
// missing.
bool SelfUpdater::prepareFolder()
{
    struct stat info;
    // lstat does not follow links, so a symbolic link to a directory fails the S_ISDIR test as
    // well. The alert speaks of the manifest because the manifest lives in this folder.
    if (lstat(QFile::encodeName(updaterPath).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        Log::text(QStringLiteral("The updater directory is missing: ") + updaterPath);
        Log::text(QStringLiteral("Parsing the manifest failed (or the manifest file doesn't exist)!"));
        fail(fill(Translations::errorManifestMissing, appName));
        return false;
    }
    if (!checkTrusted(updaterPath))
        return false;
    // The archive and what it unpacks to stay private to this user.
    QFile::setPermissions(updaterPath,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString lockPath = updaterPath + u'/' + lockFileName();
    const SafeFiles::LockAttempt lock = SafeFiles::takeLock(lockPath);
    using State = SafeFiles::LockAttempt::State;
    switch (lock.state) {
    case State::held:
        // Keeping the descriptor keeps the lock; the destructor hands it back.
        m_lock = lock.descriptor;
        return true;
    case State::busy:
        Log::text(QStringLiteral("Another self-updater holds the lock. Cancelling!"));
        fail(Translations::errorAlreadyRunning);
        return false;
    case State::notOwned:
        Log::text(QStringLiteral("The lock file belongs to another user: ") + lockPath + QStringLiteral(". Cancelling!"));
        fail(fill(Translations::errorLockNotOwned, lockPath));
        return false;
    // Leaves the switch for the report below, while every other state returns on its own.
    case State::failed:
        break;
    }
    // The system's reason is added only when an error number was recorded; with zero the message
    // ends after the path.
    Log::text(QStringLiteral("The lock file could not be opened: ") + lockPath +
              (lock.error ? QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(lock.error)) + u')' : QString()));
    fail(fill(Translations::errorLockUnusable, lockPath));
    return false;
}

// Returns a manifest whose form could be parsed, nothing more: its URL, checksum and signature are
// checked by the callers' next steps. Each empty result has already been reported through fail.
std::optional<ReleaseManifest> SelfUpdater::parseManifest()
{
    Log::text(QStringLiteral("Checking manifest file at ") + manifestPath + QStringLiteral("..."));
    if (!checkTrusted(manifestPath))
        return std::nullopt;
    // The size limit bounds what is read into memory before any parsing takes place.
    const auto read = SafeFiles::readRegularFile(manifestPath, ReleaseManifest::maximumSize);
    using Status = SafeFiles::ReadResult::Status;
    if (read.status == Status::notRegular) {
        Log::text(QStringLiteral("The manifest is not a regular file. Cancelling!"));
        fail(fill(Translations::errorManifestNotRegular, manifestPath));
        return std::nullopt;
    }
    if (read.status == Status::tooLarge) {
        Log::text(QStringLiteral("The manifest is larger than 64 KiB. Cancelling!"));
        fail(fill(Translations::errorManifestTooLarge, manifestPath));
        return std::nullopt;
    }
    // Stays empty for a missing file, an unreadable one and content that does not parse, so all
    // three end in the same message.
    std::optional<ReleaseManifest> manifest;
    if (read.status == Status::ok)
        manifest = ReleaseManifest::fromJson(read.bytes);
    if (!manifest) {
        Log::text(QStringLiteral("Parsing the manifest failed (or the manifest file doesn't exist)!"));
        fail(fill(Translations::errorManifestMissing, appName));
    }
    return manifest;
}

// Checks the form of the address without contacting the server. Strict mode refuses malformed text
// instead of repairing it.
std::optional<QUrl> SelfUpdater::validateDownloadURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Only https: the archive is downloaded code, so it never comes in the clear or from a file.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        Log::text(QStringLiteral("The manifest URL is invalid: ") + text);
        fail(fill(Translations::errorInvalidDownloadUrl, appName));
        return std::nullopt;
    }
    // The last path segment must name something: /files/a.zip gives "a.zip", while /files/ gives
    // an empty name and is refused. The name is only tested; the archive is stored under
    // archiveFileName.
    const QString last = url.fileName();
    if (last.isEmpty() || last == QStringLiteral(".") || last == QStringLiteral("..")) {
        Log::text(QStringLiteral("The manifest URL does not point to a downloadable file: ") + text);
        fail(fill(Translations::errorInvalidDownloadUrl, appName));
        return std::nullopt;
    }
    return url;
}

// A key set by the host beforehand is used as it is, and the settings file is then not looked at
// here. Otherwise the file is checked first and the configured key is read last.
bool SelfUpdater::loadPublicKey()
{
    if (!publicKey.isEmpty())
        return true;
    // The key decides what is installed: its file and every folder above it must be this user's.
    const QString settings = ReleaseSignature::settingsPath();
    if (!checkTrusted(settings))
        return false;
    // A missing settings file is no failure at this point; configuredPublicKey then decides what
    // the key is. Of the read only the status counts, the bytes are dropped.
    if (SafeFiles::exists(settings)) {
        using Status = SafeFiles::ReadResult::Status;
        const auto read = SafeFiles::readRegularFile(settings, ReleaseManifest::maximumSize);
        if (read.status != Status::ok) {
            Log::text(QStringLiteral("The key setting's file is not a regular file of at most 64 KiB: ") +
                      settings);
            // Any status other than the two named ones is reported as unreadable.
            fail(fill(read.status == Status::notRegular ? Translations::errorSettingsNotRegular
                      : read.status == Status::tooLarge ? Translations::errorSettingsTooLarge
                                                        : Translations::errorSettingsUnreadable,
                      settings));
            return false;
        }
    }
    publicKey = ReleaseSignature::configuredPublicKey();
    return true;
}

// Goes from form to substance: the checksum's shape, the presence of a signature and complete
// identity values, then the signature itself. The identifier is compared last, when the signature
// has shown that it comes from the key's holder.
bool SelfUpdater::verifyManifest(const ReleaseManifest& manifest)
{
    // downloadAndVerify compares the archive with this text, so a malformed value could never
    // match; refusing it now spares the download.
    if (!ReleaseSignature::isSha256Hex(manifest.sha256)) {
        Log::text(QStringLiteral("The manifest's checksum is not a SHA-256 digest: ") + manifest.sha256);
        fail(Translations::errorChecksumMismatch);
        return false;
    }
    // A signature made only of white space counts as missing, which gives a clearer message than a
    // failed verification.
    if (manifest.signature.trimmed().isEmpty() || !manifest.identity().isWellFormed()) {
        Log::text(QStringLiteral("The manifest carries no release signature (or not what it vouches for). "
                                 "Cancelling!"));
        fail(fill(Translations::errorSignatureMissing, appName));
        return false;
    }
    if (!ReleaseSignature::verify(manifest.identity(), manifest.signature, publicKey)) {
        Log::text(QStringLiteral("The release signature does not match. Cancelling!"));
        fail(Translations::errorSignatureInvalid);
        return false;
    }
    return isAcceptedIdentifier(manifest.identifier, QStringLiteral("The signed release"));
}

// Reads the bundle afresh at each call, so the answer reflects what is installed at that moment.
// It is empty when no readable bundle is there.
std::optional<QJsonObject> SelfUpdater::installedInfo() const
{
    return BundleInfo::read(installRoot + u'/' + appName + QStringLiteral(".app"));
}

// Applies two filters: the identifier must be configured, and it must equal the installed one if
// there is one. It runs once for the signed manifest and once for the unpacked bundle; what begins
// the log line and tells the two apart.
bool SelfUpdater::isAcceptedIdentifier(const QString& identifier, const QString& what)
{
    if (!bundleIdentifiers.contains(identifier)) {
        Log::text(what + QStringLiteral(" is not one of the configured bundles: ") + identifier);
        fail(fill(Translations::errorWrongApplication, identifier));
        return false;
    }
    // Only the installed build's own identifier: a development or early-access build never
    // replaces the release build, nor the other way round.
    const auto info = installedInfo();
    // Without an installed bundle, or with one that names no identifier, this is empty and any
    // configured identifier passes.
    const QString installed = info ? info->value(QStringLiteral("CFBundleIdentifier")).toString() : QString();
    if (!installed.isEmpty() && installed != identifier) {
        Log::text(what + QStringLiteral(" is the build ") + identifier + QStringLiteral(", not the installed ") +
                  installed + QStringLiteral(". Cancelling!"));
        fail(fill(Translations::errorOtherBuild, identifier));
        return false;
    }
    return true;
}

// Refuses reinstalling an old release even when its signature is valid. With nothing installed
// there is nothing to compare, so every release passes.
bool SelfUpdater::isNewerThanInstalled(const ReleaseIdentity& identity)
{
    const auto info = installedInfo();
    if (!info)
        return true;
    // Version and build are joined on both sides in the same way: version 1.2 with build 45
    // becomes "1.2_45".
    const QString installed = info->value(QStringLiteral("CFBundleShortVersionString")).toString() + u'_' +
                              info->value(QStringLiteral("CFBundleVersion")).toString();
    // The main program's update check decides with the same comparison.
    if (isLaterRelease(identity.version + u'_' + identity.build, installed))
        return true;
    Log::text(QStringLiteral("The offered release ") + identity.version + u'_' + identity.build +
              QStringLiteral(" is not newer than the installed ") + installed + QStringLiteral(". Cancelling!"));
    fail(fill(Translations::errorNotNewer, identity.version + QStringLiteral(" (") + identity.build + u')'));
    return false;
}

// The order of the three titles is the contract with advanceToStep: 0 is downloading, where the
// display starts, 1 extracting and 2 restarting. State and controller get this updater as parent,
// so nothing here deletes them.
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

// Turns an error into a sentence that downloadAndVerify places inside its longer message.
QString SelfUpdater::describe(const DownloadError& error)
{
    switch (error.kind) {
    case DownloadError::Kind::httpStatus:
        return fill(Translations::errorUnexpectedStatus, QString::number(error.status));
    case DownloadError::Kind::fileSystem:
        return fill(Translations::errorFileNotSaved, error.detail);
    case DownloadError::Kind::timedOut:
        return Translations::errorDownloadTimedOut;
    case DownloadError::Kind::tooLarge:
        return Translations::errorDownloadTooLarge;
    case DownloadError::Kind::diskFull:
        return Translations::errorDiskFull;
    // Transport errors have no text of their own, so the detail is passed on unchanged.
    case DownloadError::Kind::transport:
        break;
    }
    return error.detail;
}

// Removes the archive and the unpacked tree but leaves the manifest and the lock file. The two
// names must stay the same as those used in downloadAndVerify and extractUpdate.
void SelfUpdater::discardDownload()
{
    QFile::remove(updaterPath + u'/' + archiveFileName());
    SafeFiles::removeTree(updaterPath + QStringLiteral("/extracted"));
}

// Takes its arguments by value because the coroutine is suspended during the download, when
// references to a caller's variables might no longer hold. Returns an open descriptor that the
// caller must close, or -1 after the failure has been reported.
QCoro::Task<int> SelfUpdater::downloadAndVerify(QString sha256, QUrl url)
{
    QDir folder(updaterPath);
    // Clears archives left by earlier runs, hidden ones included, so the download starts without a
    // file under its name.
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
        // Two limits apply: stallTimeout for a silent connection and this one for the whole
        // download, 900 seconds or 15 minutes when the host sets none.
        const auto hardTimeout = downloadTimeout.value_or(std::chrono::seconds(900));
        result = co_await downloader.download(url, destination, stallTimeout, hardTimeout);
    } catch (const DownloadError& error) {
        const QString description = describe(error);
        Log::text(QStringLiteral("The update could not be downloaded: ") + description);
        // A full disk gets its own message, since the general one advises checking the internet
        // connection.
        fail(error.kind == DownloadError::Kind::diskFull ? Translations::errorDiskFull
                                                         : fill(Translations::errorDownloadFailed, description));
        co_return -1;
    }

    // What is unpacked is what is hashed here: the same open file, read from its start.
    const int fd = ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // Stays empty unless the file was opened, passed the checks and was read to its end, so every
    // failure in between ends as a checksum mismatch.
    QString actual;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
        // Reads in blocks of 1 MiB, so memory use does not grow with the archive.
        std::vector<char> buffer(size_t(1) << 20);
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            EVP_DigestUpdate(context.get(), buffer.data(), size_t(n));
        // Zero means the end of the file was reached; a negative value is a read error, and a
        // digest of only part of the file must not be used.
        if (n == 0) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_DigestFinal_ex(context.get(), digest, &size);
            // The 32 digest bytes become 64 lower-case hex digits; the comparison below ignores
            // case because the manifest may use capitals.
            actual = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
        }
    }
    Log::text(QStringLiteral("Comparing checksums...\nExpected SHA256: ") + sha256 +
              QStringLiteral("\nActual SHA256: ") + actual);
    if (actual.isEmpty() || actual.compare(sha256, Qt::CaseInsensitive) != 0) {
        Log::text(QStringLiteral("The checksums failed to match. Cancelling!"));
        if (fd >= 0)
            ::close(fd);
        discardDownload();
        fail(Translations::errorChecksumMismatch);
        co_return -1;
    }
    // Handing over the descriptor, not the path, ties unpacking to the file just hashed, even if
    // the name is given to another file. After hashing, its offset stands at the end.
    co_return fd;
}

// Returns the path of the checked bundle, or an empty string once the failure has been reported.
// It neither closes the archive nor clears a partly unpacked folder; performUpdate does both.
QString SelfUpdater::extractUpdate(int archive, const ReleaseIdentity& identity)
{
    const QString folder = updaterPath + QStringLiteral("/extracted");
    // Whatever lies there goes, a link as a link; then a fresh folder only this user can enter,
    // made here and nowhere else (mkdir fails when anything took the name in between).
    SafeFiles::removeTree(folder);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        Log::text(QStringLiteral("The folder for unpacking could not be made: ") + folder);
        fail(fill(Translations::errorUpdaterDirectoryMissing, selfUpdaterPath));
        return {};
    }
    struct stat info;
    if (fstat(archive, &info) != 0) {
        fail(fill(Translations::errorExtractionFailed, selfUpdaterPath));
        return {};
    }
    // The setting "maximumUnpackedBytes" beside the key, read only from a regular file.
    qint64 configured = 0;
    const QString settingsFile = ReleaseSignature::settingsPath();
    if (SafeFiles::readRegularFile(settingsFile, ReleaseManifest::maximumSize).status ==
        SafeFiles::ReadResult::Status::ok) {
        QSettings settings(settingsFile, QSettings::IniFormat);
        configured = settings.value(QStringLiteral("maximumUnpackedBytes")).toLongLong();
    }
    try {
        // The limits are derived from the archive's actual size together with the configured
        // value, so they are known before the first entry is written.
        ArchiveExtractor::extract(archive, folder, ArchiveExtractor::limitsFor(info.st_size, configured));
    } catch (const ArchiveExtractor::Error& error) {
        Log::text(QStringLiteral("The archive could not be unpacked: ") + error.message);
        // The kinds that concern the archive's content pass on the extractor's message, while the
        // others have fixed texts or name the updater folder.
        switch (error.kind) {
        case ArchiveExtractor::Error::Kind::unsafe:
            fail(fill(Translations::errorUnsafeArchive, error.message));
            break;
        case ArchiveExtractor::Error::Kind::damaged:
            fail(fill(Translations::errorArchiveDamaged, error.message));
            break;
        case ArchiveExtractor::Error::Kind::tooLarge:
            fail(Translations::errorArchiveTooLarge);
            break;
        case ArchiveExtractor::Error::Kind::diskFull:
            fail(Translations::errorDiskFull);
            break;
        case ArchiveExtractor::Error::Kind::notWritable:
            fail(fill(Translations::errorExtractionFailed, selfUpdaterPath));
            break;
        }
        return {};
    }
    const QString bundle = findExtractedApp(folder);
    if (bundle.isEmpty()) {
        fail(fill(Translations::errorArchiveDamaged, QStringLiteral("It holds no application.")));
        return {};
    }
    Log::text(QStringLiteral("Finished extracting: ") + bundle);
    if (!isValidAppBundle(bundle, identity))
        return {};
    return bundle;
}

// Looks only at the top level and takes the first match by name, so the choice does not depend on
// the file system's order: of A.app and B.app it takes A.app. Links are skipped, since their
// target could lie outside the unpacked folder.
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

// Ties the unpacked bundle to the signed release, which the archive's checksum alone does not do:
// the values in its own information must agree with the identity.
bool SelfUpdater::isValidAppBundle(const QString& bundle, const ReleaseIdentity& identity)
{
    if (!BundleInfo::isValidAppBundle(bundle)) {
        fail(fill(Translations::errorArchiveDamaged, QStringLiteral("The application in it has no program.")));
        return false;
    }
    const QJsonObject info = *BundleInfo::read(bundle);
    const QString identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    const QString version = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    const QString build = info.value(QStringLiteral("CFBundleVersion")).toString();
    // The three values are compared as exact text, so 1.2 and 1.2.0 count as different releases.
    if (identifier != identity.identifier || version != identity.version || build != identity.build) {
        Log::text(QStringLiteral("The unpacked application (") + identifier + u' ' + version + u'_' + build +
                  QStringLiteral(") is not the signed release (") + identity.identifier + u' ' +
                  identity.version + u'_' + identity.build + QStringLiteral("). Cancelling!"));
        fail(Translations::errorBundleMismatch);
        return false;
    }
    // The installed bundle is read again here, because it may have changed while the download was
    // running.
    return isAcceptedIdentifier(identifier, QStringLiteral("The unpacked application"));
}

} // namespace KwAppUpdater
