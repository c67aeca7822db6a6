/*
 * Fetches the release list of one package over HTTP and picks the highest stable version from it.
 * getLatestStableVersion builds the address from repository(), checks the status, has decode turn
 * the body into releases by package name, and then compares them. Failures of the address, the
 * request, the decoding or the selection become a PackagistError whose kind tells the step. The
 * repository override is one process-wide value, read anew for each request.
 */
#include "valet/Packagist.h"

#include "KarstwellVersion.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/web/WebApiProtocol.h"
#include "core/versions/VersionExtractor.h"
#include "valet/ValetJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <algorithm>

namespace {

QUrl& testRepository()
{
    // Starts as an empty URL, which repository() takes to mean the public address.
    static QUrl url;
    return url;
}

// Strict for the fields the program reads: "packages" is an object of lists of objects whose
// "version" and "version_normalized" are texts when present.
struct Release
{
    std::optional<QString> version;
    std::optional<QString> normalized;
};

// One malformed entry fails the whole reply, even when it belongs to a package nobody asked for. A
// missing "packages" key fails the first check as well, since an undefined value is not an object.
QMap<QString, QList<Release>> decode(const QByteArray& body)
{
    const QJsonValue packages = ValetJson::decodeObject(body).value(QStringLiteral("packages"));
    if (!packages.isObject())
        throw JsonDecodingError(QStringLiteral("No value associated with key \"packages\"."));
    QMap<QString, QList<Release>> result;
    const QJsonObject all = packages.toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!it.value().isArray())
            throw JsonDecodingError(QStringLiteral("Expected a list of releases for \"%1\".").arg(it.key()));
        QList<Release> releases;
        for (const QJsonValue& entry : it.value().toArray()) {
            if (!entry.isObject())
                throw JsonDecodingError(
                    QStringLiteral("Expected a release object for \"%1\".").arg(it.key()));
            const QJsonObject object = entry.toObject();
            releases.append({ValetJson::optionalText(object, QStringLiteral("version")),
                             ValetJson::optionalText(object, QStringLiteral("version_normalized"))});
        }
        result.insert(it.key(), releases);
    }
    return result;
}

} // namespace

PackagistError::PackagistError(Kind k, QString u, int c)
    : KarstwellError(describe(k, u)), kind(k), underlying(std::move(u)), code(c)
{
}

QString PackagistError::errorDescription() const
{
    return message();
}

QString PackagistError::describe(Kind kind, const QString& underlying)
{
    switch (kind) {
    case Kind::networkError:
        return QStringLiteral("A network error occurred: ") + underlying;
    case Kind::jsonDecodingError:
        return QStringLiteral("Failed to decode JSON: ") + underlying;
    case Kind::invalidURL:
        return QStringLiteral("The provided URL is invalid.");
    case Kind::noStableVersions:
        return QStringLiteral("No stable versions were found for the package.");
    case Kind::unexpectedResponseStructure:
        return QStringLiteral("The API response structure was not as expected.");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QUrl Packagist::repository()
{
    return testRepository().isEmpty() ? QUrl(QStringLiteral("https://repo.packagist.org")) : testRepository();
}

void Packagist::setRepositoryForTesting(const QUrl& url)
{
    testRepository() = url;
}

QCoro::Task<VersionNumber> Packagist::getLatestStableVersion(Container* container, QString package)
{
    // "/" stays; everything else that does not belong in a path is encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(package, "/");
    QUrl url = repository();
    // "vendor/name" gives /p2/vendor/name.json. StrictMode reads the percent sequences as already
    // encoded, so a space sent as %20 is not encoded a second time, and a malformed path makes the
    // URL invalid.
    url.setPath(QStringLiteral("/p2/") + QString::fromLatin1(encoded) + QStringLiteral(".json"),
                QUrl::StrictMode);
    // The empty name needs its own test, because /p2/.json would still be a valid path.
    if (package.isEmpty() || !url.isValid())
        throw PackagistError(PackagistError::Kind::invalidURL);

    WebApiHeaders headers = container->webApi->defaultHeaders();
    headers.insert(QStringLiteral("User-Agent"),
                   QStringLiteral("karstwell/") + QStringLiteral(KARSTWELL_VERSION));
    WebApiResponse response;
    try {
        // Only a WebApiError is translated; another exception type passes through to the caller
        // unchanged.
        response = co_await container->webApi->get(url, headers, 60s);
    } catch (const WebApiError& error) {
        throw PackagistError(PackagistError::Kind::networkError, error.message());
    }
    if (response.statusCode != 200)
        throw PackagistError(PackagistError::Kind::networkError,
                             QStringLiteral("The server answered with status %1.").arg(response.statusCode),
                             response.statusCode);

    QMap<QString, QList<Release>> packages;
    try {
        packages = decode(response.data.value_or(QByteArray()));
    } catch (const JsonDecodingError& error) {
        throw PackagistError(PackagistError::Kind::jsonDecodingError, error.message());
    }
    // The lookup is by the exact name, so a reply that lists only other packages, or spells this
    // one in another case, ends here.
    if (packages.isEmpty() || !packages.contains(package))
        throw PackagistError(PackagistError::Kind::unexpectedResponseStructure);

    // The newest stable release, whatever order the repository lists them in.
    std::optional<VersionNumber> newest;
    for (const Release& release : packages.value(package)) {
        if (!release.normalized || release.normalized->contains(QLatin1Char('-')) || !release.version)
            continue;
        const std::optional<QString> text = VersionExtractor::from(*release.version);
        const std::optional<VersionNumber> parsed = text ? VersionNumber::parse(*text) : std::nullopt;
        // A version text from which no number can be extracted is passed over and does not end the
        // search.
        if (!parsed)
            continue;
        const auto key = [](const VersionNumber& v) {
            // Compares numbers, not text: 5.10.0 gives (5, 10, 0), which beats (5, 9, 3). A
            // missing patch counts as 0, so 5.10 and 5.10.0 tie, and the one listed first is kept.
            return std::tuple(v.major, v.minor, v.patch.value_or(0));
        };
        if (!newest || key(*parsed) > key(*newest))
            newest = parsed;
    }
    // Also the outcome when the package is present but its list is empty.
    if (!newest)
        throw PackagistError(PackagistError::Kind::noStableVersions);
    co_return *newest;
}
