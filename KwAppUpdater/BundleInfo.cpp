/*
 * Finds an application bundle from a program path and reads the bundle's identity out of its
 * Info.json. The checks build on each other: the validity test asks for the program path, which
 * reads the JSON file afresh and takes the executable's name from it. Failures come back as an
 * empty string, nullopt or false, not as exceptions. The resource folder comes from the running
 * program's location unless an override is set.
 */
#include "KwAppUpdater/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace KwAppUpdater {

namespace {
std::optional<QString>& resourcesOverride()
{
    static std::optional<QString> path;
    return path;
}
} // namespace

QString BundleInfo::resourcesPath()
{
    if (resourcesOverride())
        return *resourcesOverride();
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../Resources"));
}

void BundleInfo::setResourcesPathForTesting(std::optional<QString> path)
{
    // Passing nullopt clears the override, so resourcesPath() goes back to the program's location.
    resourcesOverride() = std::move(path);
}

QString BundleInfo::infoPath(const QString& bundlePath)
{
    return bundlePath + QStringLiteral("/Contents/Info.json");
}

std::optional<QJsonObject> BundleInfo::read(const QString& bundlePath)
{
    QFile file(infoPath(bundlePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Unreadable JSON gives a null document, so this test catches damaged text as well as arrays.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString BundleInfo::bundleOfExecutable(const QString& executablePath)
{
    // Climbs three levels by name: "/x/Foo.app/Contents/MacOS/foo" passes MacOS, then Contents,
    // and gives "/x/Foo.app".
    const QDir macos = QFileInfo(executablePath).absoluteDir();
    if (macos.dirName() != QStringLiteral("MacOS"))
        return {};
    QDir contents = macos;
    if (!contents.cdUp() || contents.dirName() != QStringLiteral("Contents"))
        return {};
    QDir bundle = contents;
    if (!bundle.cdUp() || !bundle.dirName().endsWith(QStringLiteral(".app")))
        return {};
    return bundle.absolutePath();
}

QString BundleInfo::executablePath(const QString& bundlePath)
{
    const auto info = read(bundlePath);
    if (!info)
        return {};
    const QString name = info->value(QStringLiteral("CFBundleExecutable")).toString();
    // The name must be a single path component, or the result could lie outside Contents/MacOS.
    if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral("..") || name == QStringLiteral("."))
        return {};
    return bundlePath + QStringLiteral("/Contents/MacOS/") + name;
}

bool BundleInfo::isValidAppBundle(const QString& bundlePath)
{
    const QString program = executablePath(bundlePath);
    return !program.isEmpty() && QFileInfo(program).isFile();
}

} // namespace KwAppUpdater
