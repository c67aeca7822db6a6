/*
 * Converts a release manifest between JSON, its fields and the values of a cask. Reading rejects
 * input without the two required strings but lets optional members of another type pass as empty.
 * Writing leaves empty optional members out, and they come back as empty when the line is read
 * again.
 */
#include "KwAppUpdater/ReleaseManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace KwAppUpdater {

std::optional<ReleaseManifest> ReleaseManifest::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue url = object.value(QStringLiteral("url"));
    const QJsonValue sha = object.value(QStringLiteral("sha256"));
    // A missing key yields an undefined value, which is not a string either, so this one test
    // covers both cases. Empty strings pass.
    if (!url.isString() || !sha.isString())
        return std::nullopt;
    ReleaseManifest manifest{url.toString(), sha.toString(), {}, {}, {}, {}};
    auto optional = [&object](const char* key, QString& into) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            into = value.toString();
    };
    optional("signature", manifest.signature);
    optional("identifier", manifest.identifier);
    optional("version", manifest.version);
    optional("build", manifest.build);
    return manifest;
}

QString jsonStringLiteral(const QString& value)
{
    // Qt does the escaping: the value goes into a one-element array, whose compact form has just
    // one bracket at each end to cut off.
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // ["..."] -> "..."
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ReleaseManifest::toJson() const
{
    QString line = QStringLiteral("{ \"url\": ") + jsonStringLiteral(url) + QStringLiteral(", \"sha256\": ") +
                   jsonStringLiteral(sha256);
    auto add = [&line](const char* key, const QString& value) {
        if (!value.isEmpty())
            line += QStringLiteral(", \"") + QLatin1String(key) + QStringLiteral("\": ") + jsonStringLiteral(value);
    };
    add("signature", signature);
    add("identifier", identifier);
    add("version", version);
    add("build", build);
    return line + QStringLiteral(" }");
}

ReleaseManifest ReleaseManifest::fromCask(const QString& url, const QString& sha256, const QString& signature,
                                          const QString& identifier, const QString& caskVersion)
{
    // Splits at the first comma only: "1.2.0,34,5" gives build "34,5", which isWellFormed()
    // rejects, as it does the empty build of a version without a comma.
    const int comma = caskVersion.indexOf(u',');
    const QString version = comma < 0 ? caskVersion : caskVersion.left(comma);
    const QString build = comma < 0 ? QString() : caskVersion.mid(comma + 1);
    return ReleaseManifest{url, sha256, signature, identifier, version.trimmed(), build.trimmed()};
}

} // namespace KwAppUpdater
