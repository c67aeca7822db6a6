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
};

} // namespace KwAppUpdater
