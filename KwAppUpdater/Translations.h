#pragma once

#include <QString>

namespace KwAppUpdater {

// Replaces every "%@" in the text by the value (a plain replacement, not a format).
QString fill(QString text, const QString& value);

// The package update check's texts, English by default; a host may assign others before it checks.
struct UpdateCheckTranslations
{
    static QString cannotCheckForUpdateTitle;
    static QString cannotCheckForUpdateDescription;
    static QString isLatestVersionTitle;
    static QString isLatestVersionDescription;
    static QString newerVersionAvailableTitle;
    static QString newerVersionAvailableSubtitle;
    static QString newerVersionAvailableDescription;
    static QString buttonInstall;
    static QString buttonOk;
    static QString buttonDismiss;
    static QString buttonViewReleaseNotes;
};

// The self-updater's texts: progress window, error alert and error descriptions.
struct SelfUpdaterTranslations
{
    static QString waitingForDownloadSize;
    static QString byteCountFormat;
    static QString windowTitle;
    static QString stepDownloading;
    static QString stepExtracting;
    static QString stepRestarting;
    static QString errorInvalidDownloadUrl;
    static QString errorManifestMissing;
    static QString errorChecksumMismatch;
    static QString alertTitle;
    static QString alertButtonOk;
    static QString errorDownloadFailed;
    static QString errorDownloadTimedOut;
    static QString errorUnexpectedStatus;
    static QString errorFileNotSaved;
    static QString errorUpdaterDirectoryMissing;
    static QString errorExtractionFailed;
    static QString errorCouldNotQuitApp;
    // The swap of the bundles failed; the installed version was put back.
    static QString errorInstallFailed;
    // The manifest names no signature (or not what it vouches for): nothing was downloaded.
    static QString errorSignatureMissing;
    // The signature does not verify against the release key: nothing was downloaded.
    static QString errorSignatureInvalid;
    // The signed release is not newer than the installed one (%@ is the signed version).
    static QString errorNotNewer;
    // The signed release is for another application (%@ is its identifier).
    static QString errorWrongApplication;
    // The unpacked bundle is not the release that was signed.
    static QString errorBundleMismatch;
    // The archive holds entries that are not allowed (%@ says which).
    static QString errorUnsafeArchive;
    // The archive is damaged (%@ says how).
    static QString errorArchiveDamaged;
    // The archive unpacks to more than the limit allows.
    static QString errorArchiveTooLarge;
    // No space left on the disk, while downloading or unpacking.
    static QString errorDiskFull;
    // A path another user could change (%@ is the path).
    static QString errorUntrustedPath;
    // Another self-updater is already at work.
    static QString errorAlreadyRunning;
    // The manifest is not a regular file, or too large (%@ is its path).
    static QString errorManifestNotRegular;
    static QString errorManifestTooLarge;
    // The download is larger than announced or than the limit.
    static QString errorDownloadTooLarge;
    // The lock file belongs to another user (%@ is its path); it is never waited on.
    static QString errorLockNotOwned;
    // The lock file could not be opened or is no regular file (%@ is its path).
    static QString errorLockUnusable;
    // The settings file beside the key is not a regular file, too large, or unreadable (%@ is its path).
    static QString errorSettingsNotRegular;
    static QString errorSettingsTooLarge;
    static QString errorSettingsUnreadable;
    // The signed release is another build of the application than the installed one (%@ is its
    // identifier).
    static QString errorOtherBuild;
};

} // namespace KwAppUpdater
