#pragma once

#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class Container;
class ConfigWatchManager;

// The application state: it holds the program's one container for the whole run.
class App : public QObject
{
    Q_OBJECT
public:
    static App& shared();

    std::shared_ptr<Container> container;
    // The PHP configuration watcher, once the launch has set it up.
    std::shared_ptr<ConfigWatchManager> configWatchManager;

    // Features switched on for this run (a test configuration names them).
    enum class FeatureFlag { placeholder };
    static QString rawValue(FeatureFlag flag);
    static QJsonValue toJson(FeatureFlag flag);
    static FeatureFlag featureFlagFromJson(const QJsonValue& value); // throws JsonDecodingError
    QSet<FeatureFlag> features;

    // The identity the web client sends.
    // The installation identifier, renewed when it is older than 36 hours.
    static QString uuid();
    static QString shortVersion();
    static QString bundleVersion();
    static QString macOSVersion(); // the operating system's major.minor.patch
    static QString identifier();
    QString bundleIdentifier = QStringLiteral("com.orlundt.karstwell");

    // For tests: puts another container in place for the guard's lifetime, then restores.
    class ScopedContainer
    {
    public:
        explicit ScopedContainer(std::shared_ptr<Container> replacement);
        ~ScopedContainer();
        ScopedContainer(const ScopedContainer&) = delete;
        ScopedContainer& operator=(const ScopedContainer&) = delete;

    private:
        std::shared_ptr<Container> m_previous;
    };

private:
    App();
};
