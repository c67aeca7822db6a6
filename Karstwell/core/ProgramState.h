#pragma once

#include <QJsonValue>
#include <QSet>
#include <QString>
#include <memory>

class Container;

// Features switched on for one run (a test configuration names them).
enum class ProgramFeatureFlag { placeholder };

// What the whole run shares below every subsystem: the one container, the features switched on,
// and the program's identity. The application state (App) shows these under its own names; code
// below the program reads them here.
class ProgramState
{
public:
    static ProgramState& shared();

    std::shared_ptr<Container> container;
    QSet<ProgramFeatureFlag> features;
    QString bundleIdentifier = QStringLiteral("com.orlundt.karstwell");

    static QString rawValue(ProgramFeatureFlag flag);
    static QJsonValue toJson(ProgramFeatureFlag flag);
    static ProgramFeatureFlag featureFlagFromJson(const QJsonValue& value); // throws JsonDecodingError

    // The identity the web client sends.
    // The installation identifier, renewed when it is older than 36 hours.
    static QString uuid();
    static QString shortVersion();
    static QString bundleVersion();
    // The operating system's major.minor.patch: on Linux, the first three numbers of the kernel's
    // version.
    static QString systemVersion();
    static QString identifier();

private:
    ProgramState();
};
