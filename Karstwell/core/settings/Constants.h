#pragma once

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

// Fixed values that several parts of the program share.
namespace Constants {

// Addresses of the product's pages and web API endpoints.
namespace Urls {
QUrl SponsorPage();
QUrl FrequentlyAskedQuestions();
QUrl SponsorNow();
QUrl PhpUnavailable();
QUrl PhpUpgradeGuide();
QUrl InstallAppleDevTools();
QUrl InstallHomebrew();
// The update check's address: the project's endpoint, or the http(s) address that the environment
// variable KARSTWELL_UPDATE_CHECK_URL names (a mirror, or a local server serving a release's cask
// file while it is tried).
QUrl UpdateCheckEndpoint();
std::optional<QUrl> ConfiguredUpdateCheckEndpoint();
QUrl CrashReportEndpoint();
QUrl EarlyAccessReleaseNotes();
// The project's releases; the update alert appends "tag/" and a release's tag.
QUrl ReleasesPage();
} // namespace Urls

// The PHP versions the program knows, as major.minor texts.
const QSet<QString>& SupportedPhpVersions();

// From Valet's major version to the PHP versions it supports.
const QMap<int, QSet<QString>>& ValetSupportedPhpVersionMatrix();

// The PHP versions that Valet supports: every known version when Valet's major version is not
// known, none for a major version the matrix does not list.
QSet<QString> phpVersionsSupportedByValet(std::optional<int> valetMajorVersion);

// Announced PHP versions whose release date is still ahead of `now`.
QSet<QString> ExperimentalPhpVersions(const QDateTime& now = QDateTime::currentDateTime());

} // namespace Constants
