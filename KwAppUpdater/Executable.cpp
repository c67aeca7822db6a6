/*
 * Answers what the running program is called and which version it has. An object given to setInfo
 * comes first; otherwise Info.json of the bundle around the running program is read again at each
 * call. The name and version getters go through one lookup that ends the program when a text is
 * missing.
 */
#include "KwAppUpdater/Executable.h"

#include "KwAppUpdater/BundleInfo.h"

#include <QCoreApplication>
#include <optional>

namespace KwAppUpdater {

namespace {
std::optional<QJsonObject>& explicitInfo()
{
    static std::optional<QJsonObject> info;
    return info;
}
} // namespace

void Executable::setInfo(const QJsonObject& info)
{
    explicitInfo() = info;
}

QJsonObject Executable::info()
{
    if (explicitInfo())
        return *explicitInfo();
    const QString bundle = BundleInfo::bundleOfExecutable(QCoreApplication::applicationFilePath());
    if (!bundle.isEmpty())
        if (const auto info = BundleInfo::read(bundle))
            return *info;
    return {};
}

QString Executable::infoValue(const QString& key)
{
    const QJsonValue value = info().value(QStringLiteral("CFBundle") + key);
    // With no bundle and nothing set, info() is empty, so that case ends here too.
    if (!value.isString())
        qFatal("The program's bundle information has no text under CFBundle%s", qPrintable(key));
    return value.toString();
}

QString Executable::name()
{
    return infoValue(QStringLiteral("Name"));
}
QString Executable::version()
{
    return infoValue(QStringLiteral("ShortVersionString"));
}
// The build number is under CFBundleVersion; version() reads CFBundleShortVersionString.
QString Executable::build()
{
    return infoValue(QStringLiteral("Version"));
}
QString Executable::fullVersion()
{
    return version() + QStringLiteral(" (") + build() + u')';
}

} // namespace KwAppUpdater
