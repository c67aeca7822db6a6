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
    if (!url.isString() || !sha.isString())
        return std::nullopt;
    ReleaseManifest manifest{url.toString(), sha.toString(), {}};
    const QJsonValue signature = object.value(QStringLiteral("signature"));
    if (signature.isString())
        manifest.signature = signature.toString();
    return manifest;
}

QString jsonStringLiteral(const QString& value)
{
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // ["..."] -> "..."
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ReleaseManifest::toJson() const
{
    QString line = QStringLiteral("{ \"url\": ") + jsonStringLiteral(url) + QStringLiteral(", \"sha256\": ") +
                   jsonStringLiteral(sha256);
    if (!signature.isEmpty())
        line += QStringLiteral(", \"signature\": ") + jsonStringLiteral(signature);
    return line + QStringLiteral(" }");
}

} // namespace KwAppUpdater
