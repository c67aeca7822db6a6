#pragma once

#include "core/KarstwellError.h"
#include "core/versions/VersionNumber.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

class Container;

// Why the latest release of a package could not be learnt.
class PackagistError : public KarstwellError
{
public:
    enum class Kind
    {
        networkError,
        jsonDecodingError,
        invalidURL,
        noStableVersions,
        unexpectedResponseStructure
    };
    // The underlying error's description and, for a status other than 200, its code.
    PackagistError(Kind kind, QString underlying = QString(), int code = 0);
    QString errorDescription() const;

    Kind kind;
    QString underlying;
    static QString describe(Kind kind, const QString& underlying);
    int code;
};

// Asks Composer's public package repository for the latest stable release of one package.
class Packagist
{
public:
    // "vendor/name" in; the newest stable release out. Throws PackagistError, or the version
    // parser's error when the release names no version.
    static QCoro::Task<VersionNumber> getLatestStableVersion(Container* container, QString package);

    // The repository asked; the public one, over HTTPS, unless a test points elsewhere.
    static QUrl repository();
    // For tests: another repository (a local server); an empty URL goes back to the public one.
    static void setRepositoryForTesting(const QUrl& url);
};
