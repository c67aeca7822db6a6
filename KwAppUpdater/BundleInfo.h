#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace KwAppUpdater {

// An application bundle is a folder "<Name>.app" with "Contents/Info.json" (its identity:
// CFBundleName, CFBundleIdentifier, CFBundleExecutable, CFBundleShortVersionString,
// CFBundleVersion), its program in "Contents/MacOS/" and its resources in "Contents/Resources/".
class BundleInfo
{
public:
    static QString infoPath(const QString& bundlePath);
    // The information of the bundle; nothing when the file is missing or not a JSON object.
    static std::optional<QJsonObject> read(const QString& bundlePath);
    // The bundle whose "Contents/MacOS/" holds the program, or empty when it lies in none.
    static QString bundleOfExecutable(const QString& executablePath);
    // The bundle's program: "Contents/MacOS/" and its CFBundleExecutable; empty when unnamed.
    static QString executablePath(const QString& bundlePath);
    // A named program that exists as a file in the bundle.
    static bool isValidAppBundle(const QString& bundlePath);

    // The running program's resource folder (its bundle's "Contents/Resources"), which holds the
    // self-updater; tests point it elsewhere.
    static QString resourcesPath();
    static void setResourcesPathForTesting(std::optional<QString> path);
};

} // namespace KwAppUpdater
