/*
 * Holds the English texts shown to the user, in one group for the update check and one for the
 * self-updater, and the function that puts a value into them. Texts are looked up at the moment of
 * use and are not const, so a host can assign translations before the updater runs. A replacement
 * should keep the "%@" marks, since a value without a mark to take it is dropped silently.
 */
#include "KwAppUpdater/Translations.h"

namespace KwAppUpdater {

// Takes the text by value, so the stored template stays unchanged. Every mark receives the same
// value: "Updating %@" with "Notes" gives "Updating Notes". A text without a mark comes back as it
// is.
QString fill(QString text, const QString& value)
{
    return text.replace(QStringLiteral("%@"), value);
}

using U = UpdateCheckTranslations;
QString U::cannotCheckForUpdateTitle = QStringLiteral("Could not retrieve update information.");
QString U::cannotCheckForUpdateDescription = QStringLiteral(
    "There was an issue retrieving information about possible updates. This could be a connection or server "
    "issue. Check your internet connection and try again later.");
QString U::isLatestVersionTitle = QStringLiteral("%@ is up-to-date!");
QString U::isLatestVersionDescription =
    QStringLiteral("The version on the server is not newer than this version, so you're all good.");
QString U::newerVersionAvailableTitle = QStringLiteral("An updated version of %@ is available.");
QString U::newerVersionAvailableSubtitle = QStringLiteral("Version %@ is available for download.");
QString U::newerVersionAvailableDescription =
    QStringLiteral("Do you want to download and install this updated version?");
QString U::buttonInstall = QStringLiteral("Install");
QString U::buttonOk = QStringLiteral("OK");
QString U::buttonDismiss = QStringLiteral("Dismiss");
QString U::buttonViewReleaseNotes = QStringLiteral("View Release Notes");

using S = SelfUpdaterTranslations;
QString S::waitingForDownloadSize = QStringLiteral("Waiting for download size...");
// Has two marks for two different values, so it cannot go through fill, which would put one value
// in both places.
QString S::byteCountFormat = QStringLiteral("%@ of %@");
QString S::windowTitle = QStringLiteral("Updating %@");
QString S::stepDownloading = QStringLiteral("Downloading update...");
QString S::stepExtracting = QStringLiteral("Extracting update...");
QString S::stepRestarting = QStringLiteral("Restarting %@...");
QString S::errorInvalidDownloadUrl = QStringLiteral(
    "The update manifest contains an invalid download URL. Please try searching for updates again in %@.");
// Shared by several cases: a missing updater folder, a manifest that cannot be read and one that
// does not parse.
QString S::errorManifestMissing = QStringLiteral(
    "The manifest file for a potential update was not found. Please try searching for updates again in %@.");
// Also shown before any download when the manifest's checksum is not a well-formed digest.
QString S::errorChecksumMismatch = QStringLiteral(
    "The downloaded update failed checksum validation. Please try again. If this issue persists, please "
    "download the update manually and verify the checksum.");
QString S::alertTitle = QStringLiteral("%@ could not be updated.");
QString S::alertButtonOk = QStringLiteral("OK");
// The mark takes a whole sentence from SelfUpdater::describe. For status 404 the middle paragraph
// reads "The server returned an unexpected response (status 404)."
QString S::errorDownloadFailed = QStringLiteral(
    "The update could not be downloaded.\n\n%@\n\nPlease check your internet connection and try again.");
QString S::errorDownloadTimedOut = QStringLiteral("The download timed out.");
QString S::errorUnexpectedStatus = QStringLiteral("The server returned an unexpected response (status %@).");
QString S::errorFileNotSaved = QStringLiteral("The downloaded file could not be saved: %@");
// Used when the folder for unpacking cannot be created; the mark takes the path as configured, not
// the expanded one.
QString S::errorUpdaterDirectoryMissing = QStringLiteral(
    "The updater directory is missing. The automatic updater will quit. Make sure that `%@` is writeable.");
QString S::errorExtractionFailed = QStringLiteral(
    "The downloaded file could not be extracted. The automatic updater will quit. Make sure that `%@` is "
    "writeable.");
QString S::errorCouldNotQuitApp = QStringLiteral(
    "%@ could not be quit before installing the update. Please quit the app manually and try again.");
QString S::errorInstallFailed = QStringLiteral(
    "The update could not be installed. The version of %@ that was installed before has been kept.");
// This text and the next say that nothing was downloaded, which holds only while the signature is
// checked before the download starts.
QString S::errorSignatureMissing = QStringLiteral(
    "The update manifest carries no release signature, so nothing was downloaded. Please try searching for "
    "updates again in %@.");
QString S::errorSignatureInvalid = QStringLiteral(
    "The update's signature does not match the release key, so nothing was downloaded. The installed "
    "version has been kept.");
// The mark takes version and build together, for example "1.3 (46)".
QString S::errorNotNewer = QStringLiteral(
    "The offered update (version %@) is not newer than the installed version, so it was not installed. The "
    "installed version has been kept.");
// For an identifier that is not configured at all; errorOtherBuild covers one that is configured
// but differs from the installed bundle's.
QString S::errorWrongApplication =
    QStringLiteral("The offered update is for another application (%@), so it was not installed.");
QString S::errorBundleMismatch = QStringLiteral(
    "The downloaded update is not the release that was signed (its name, version or build differ), so it "
    "was not installed. The installed version has been kept.");
QString S::errorUnsafeArchive = QStringLiteral(
    "The downloaded update contains entries that are not allowed, so it was not installed: %@");
// More text follows the mark, so the value has to be a full sentence with its own full stop, such
// as "It holds no application."
QString S::errorArchiveDamaged =
    QStringLiteral("The downloaded update is damaged and was not installed: %@ Please try again.");
QString S::errorArchiveTooLarge = QStringLiteral(
    "The downloaded update unpacks to far more data than expected, so it was not installed.");
// Stands alone for both the download and the unpacking, without being wrapped in
// errorDownloadFailed.
QString S::errorDiskFull = QStringLiteral(
    "There is not enough free disk space for the update. Free some space and try again; the installed "
    "version has been kept.");
QString S::errorUntrustedPath = QStringLiteral(
    "The update was stopped because `%@` may be changed by other users of this computer. It must belong "
    "to you and be writeable only by you.");
QString S::errorAlreadyRunning = QStringLiteral(
    "Another update is already being installed. Wait until it has finished.");
QString S::errorManifestNotRegular = QStringLiteral(
    "The update manifest at `%@` is not a regular file. Please try searching for updates again.");
// The size is written out here and in errorSettingsTooLarge, so both texts must follow any change
// to ReleaseManifest::maximumSize.
QString S::errorManifestTooLarge = QStringLiteral(
    "The update manifest at `%@` is larger than 64 KiB. Please try searching for updates again.");
QString S::errorDownloadTooLarge = QStringLiteral(
    "The download was stopped because it grew larger than announced or than the limit for updates.");
QString S::errorLockNotOwned = QStringLiteral(
    "The update was stopped because the lock file `%@` belongs to another user of this computer. Remove "
    "it and try again.");
// Covers the remaining lock failures, where neither another updater nor a foreign owner was found
// to be the cause.
QString S::errorLockUnusable = QStringLiteral(
    "The update was stopped because the lock file `%@` could not be opened as a file of your own. Remove "
    "it and try again.");
QString S::errorSettingsNotRegular = QStringLiteral(
    "The update was stopped because the updater's settings at `%@` are not a regular file.");
QString S::errorSettingsTooLarge = QStringLiteral(
    "The update was stopped because the updater's settings at `%@` are larger than 64 KiB.");
QString S::errorSettingsUnreadable =
    QStringLiteral("The update was stopped because the updater's settings at `%@` could not be read.");
QString S::errorOtherBuild = QStringLiteral(
    "The offered update is another build of the application (%@) than the installed one, so it was not "
    "installed. The installed version has been kept.");

} // namespace KwAppUpdater
