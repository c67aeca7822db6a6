/*
 * Supplies fixed web addresses and the tables of PHP versions. Addresses are put together from a
 * host and a path on each call, and only the update check can be redirected, through the
 * environment. The version tables are built on first use and then shared by reference, while the
 * functions that depend on a Valet version or on the time derive a set of their own from such
 * tables.
 */
#include "core/settings/Constants.h"

#include "core/TextUtilities.h"

#include <QList>
#include <utility>

namespace Constants {

namespace {
// The hosts end without a slash and each path passed to at() begins with one, so plain joining
// gives exactly one between them.
const QString site = QStringLiteral("https://karstwell.orlundt.com");
const QString api = QStringLiteral("https://api.karstwell.orlundt.com");
const QString source = QStringLiteral("https://github.com/orlundt/karstwell");

QUrl at(const QString& host, const char* path)
{
    return QUrl(host + QLatin1String(path));
}
} // namespace

namespace Urls {
QUrl SponsorPage()
{
    return at(site, "/sponsor");
}
QUrl FrequentlyAskedQuestions()
{
    return at(site, "/faq");
}
QUrl SponsorNow()
{
    return at(site, "/sponsor/now");
}
QUrl PhpUnavailable()
{
    return at(site, "/php-unavailable");
}
QUrl PhpUpgradeGuide()
{
    return at(site, "/php-upgrade");
}
QUrl InstallAppleDevTools()
{
    return at(site, "/install-apple-devtools");
}
QUrl InstallHomebrew()
{
    return at(site, "/install-homebrew");
}
std::optional<QUrl> ConfiguredUpdateCheckEndpoint()
{
    const QByteArray configured = qgetenv("KARSTWELL_UPDATE_CHECK_URL");
    if (configured.isEmpty())
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it, so the check below
    // can refuse it.
    const QUrl url = QUrl::fromEncoded(configured, QUrl::StrictMode);
    // The host is checked as well as the scheme: localhost:8080/x parses with localhost as its
    // scheme and no host, and is refused. A refused address counts as not configured, so
    // UpdateCheckEndpoint uses the project's own.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}
QUrl UpdateCheckEndpoint()
{
    return ConfiguredUpdateCheckEndpoint().value_or(at(api, "/api/v1/update-check"));
}
QUrl CrashReportEndpoint()
{
    return at(api, "/api/v1/report-crash");
}
QUrl EarlyAccessReleaseNotes()
{
    return at(site, "/early-access/release-notes");
}
QUrl ReleasesPage()
{
    return at(source, "/releases");
}
} // namespace Urls

const QSet<QString>& SupportedPhpVersions()
{
    static const QSet<QString> versions = {
        QStringLiteral("5.6"), QStringLiteral("7.0"), QStringLiteral("7.1"), QStringLiteral("7.2"),
        QStringLiteral("7.3"), QStringLiteral("7.4"), QStringLiteral("8.0"), QStringLiteral("8.1"),
        QStringLiteral("8.2"), QStringLiteral("8.3"), QStringLiteral("8.4"), QStringLiteral("8.5"),
        QStringLiteral("8.6"),
    };
    return versions;
}

const QMap<int, QSet<QString>>& ValetSupportedPhpVersionMatrix()
{
    static const QMap<int, QSet<QString>> matrix = {
        {2,
         {QStringLiteral("5.6"), QStringLiteral("7.0"), QStringLiteral("7.1"), QStringLiteral("7.2"),
          QStringLiteral("7.3"), QStringLiteral("7.4"), QStringLiteral("8.0"), QStringLiteral("8.1"),
          QStringLiteral("8.2")}},
        {3,
         {QStringLiteral("7.0"), QStringLiteral("7.1"), QStringLiteral("7.2"), QStringLiteral("7.3"),
          QStringLiteral("7.4"), QStringLiteral("8.0"), QStringLiteral("8.1"), QStringLiteral("8.2"),
          QStringLiteral("8.3"), QStringLiteral("8.4")}},
        {4,
         {QStringLiteral("7.1"), QStringLiteral("7.2"), QStringLiteral("7.3"), QStringLiteral("7.4"),
          QStringLiteral("8.0"), QStringLiteral("8.1"), QStringLiteral("8.2"), QStringLiteral("8.3"),
          QStringLiteral("8.4"), QStringLiteral("8.5"), QStringLiteral("8.6")}},
    };
    return matrix;
}

QSet<QString> phpVersionsSupportedByValet(std::optional<int> valetMajorVersion)
{
    if (!valetMajorVersion)
        return SupportedPhpVersions();
    // A major version without a row gives an empty set: 2 gives the nine versions from 5.6 to 8.2,
    // while 5 gives none.
    return ValetSupportedPhpVersionMatrix().value(*valetMajorVersion);
}

QSet<QString> ExperimentalPhpVersions(const QDateTime& now)
{
    // Upcoming versions and the day they are expected.
    static const QList<std::pair<QString, QString>> upcoming = {
        {QStringLiteral("8.6"), QStringLiteral("2026-11-30")},
    };
    QSet<QString> versions;
    for (const auto& [version, day] : upcoming) {
        const std::optional<QDateTime> release = dateFromString(day);
        // A day that cannot be read is skipped. The comparison is strict, so a version leaves the
        // set at the very moment of its release. It stays in SupportedPhpVersions throughout.
        if (release && *release > now)
            versions.insert(version);
    }
    return versions;
}

} // namespace Constants
