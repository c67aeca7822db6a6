#pragma once

#include <QJsonObject>
#include <QString>

namespace KwAppUpdater {

// The running program's own bundle information (in the self-updater: the self-updater's).
class Executable
{
public:
    static QString name();
    static QString version();
    static QString build();
    // "1.2 (34)"
    static QString fullVersion();
    // The value under "CFBundle" + key ("Name" reads "CFBundleName"). A missing value is a defect
    // of the build and stops the program.
    static QString infoValue(const QString& key);

    // The information in use: the running bundle's, else what the program set for itself.
    static QJsonObject info();
    // For programs that run outside a bundle (a build folder) and for tests; an empty object
    // goes back to the running bundle's information.
    static void setInfo(const QJsonObject& info);
};

} // namespace KwAppUpdater
