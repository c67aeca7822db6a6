#include "KwAppUpdater/Translations.h"

namespace KwAppUpdater {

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
QString S::byteCountFormat = QStringLiteral("%@ of %@");
QString S::windowTitle = QStringLiteral("Updating %@");
QString S::stepDownloading = QStringLiteral("Downloading update...");
QString S::stepExtracting = QStringLiteral("Extracting update...");
QString S::stepRestarting = QStringLiteral("Restarting %@...");
QString S::errorInvalidDownloadUrl = QStringLiteral(
    "The update manifest contains an invalid download URL. Please try searching for updates again in %@.");
QString S::errorManifestMissing = QStringLiteral(
    "The manifest file for a potential update was not found. Please try searching for updates again in %@.");
QString S::errorChecksumMismatch = QStringLiteral(
    "The downloaded update failed checksum validation. Please try again. If this issue persists, please "
    "download the update manually and verify the checksum.");
QString S::alertTitle = QStringLiteral("%@ could not be updated.");
QString S::alertButtonOk = QStringLiteral("OK");
QString S::errorDownloadFailed = QStringLiteral(
    "The update could not be downloaded.\n\n%@\n\nPlease check your internet connection and try again.");
QString S::errorDownloadTimedOut = QStringLiteral("The download timed out.");
QString S::errorUnexpectedStatus = QStringLiteral("The server returned an unexpected response (status %@).");
QString S::errorFileNotSaved = QStringLiteral("The downloaded file could not be saved: %@");
QString S::errorUpdaterDirectoryMissing = QStringLiteral(
    "The updater directory is missing. The automatic updater will quit. Make sure that `%@` is writeable.");
QString S::errorExtractionFailed = QStringLiteral(
    "The downloaded file could not be extracted. The automatic updater will quit. Make sure that `%@` is "
    "writeable.");
QString S::errorCouldNotQuitApp = QStringLiteral(
    "%@ could not be quit before installing the update. Please quit the app manually and try again.");
QString S::errorInstallFailed = QStringLiteral(
    "The update could not be installed. The version of %@ that was installed before has been kept.");

} // namespace KwAppUpdater
