#pragma once

#include "core/ProgramState.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <memory>

class Container;
class Application;
class HotKey;
class ConfigWatchManager;
class HomebrewWatchManager;

// The application state: it holds the program's one container for the whole run.
class App : public QObject
{
    Q_OBJECT
public:
    static App& shared();

    // The run's shared state, kept below every subsystem (core/ProgramState.h).
    std::shared_ptr<Container>& container;

    // Features switched on for this run (a test configuration names them).
    using FeatureFlag = ProgramFeatureFlag;
    static QString rawValue(FeatureFlag flag);
    static QJsonValue toJson(FeatureFlag flag);
    static FeatureFlag featureFlagFromJson(const QJsonValue& value); // throws JsonDecodingError
    QSet<FeatureFlag>& features;

    // Whether the start-up sequence has reached ready; set once, never reset.
    static inline bool hasFinishedBooting = false;
    // A karstwell:// URL that arrived before ready; acted on at ready.
    std::optional<QUrl> deferredURL;

    // The outside applications found at launch.
    QList<std::shared_ptr<Application>> detectedApplications;

    // The global hot key, registered at launch from the stored preference.
    std::shared_ptr<HotKey> shortcutHotkey;
    void loadGlobalHotkey();
    // Releases the current hot key first, then registers the new one (nullptr for none); when
    // the system refuses the new one, the old one is registered again. False on a refusal.
    bool replaceHotkey(std::shared_ptr<HotKey> next);
    // The hot key's action: opens the status menu.
    void hotkeyPressed();

    // The bundle facts.
    static QString name() { return QStringLiteral("Karstwell"); }
    // The short version and the build, as "1.0.0 (1)".
    static QString version() { return shortVersion() + QStringLiteral(" (") + bundleVersion() + QLatin1Char(')'); }

    // The identity the web client sends.
    // The installation identifier, renewed when it is older than 36 hours.
    static QString uuid();
    static QString shortVersion();
    static QString bundleVersion();
    // The operating system's major.minor.patch: on Linux, the first three numbers of the kernel's
    // version.
    static QString systemVersion();
    static QString identifier();
    QString& bundleIdentifier;

    // The names of the program's own open windows, each once, in the order first shown.
    const QStringList& openWindows() const;
    // Adds the window's name (once) and applies the activation policy: regular while a window is
    // open, menu-bar only when none is.
    void registerWindow(const QString& name);
    // Removes the name (nothing when absent) and applies the policy again.
    void removeWindow(const QString& name);

    // The watcher on the active PHP's configuration; absent until a PHP is active.
    // The same slot as ConfigWatchManager::active(), which the PHP subsystem reads.
    std::shared_ptr<ConfigWatchManager>& configWatchManager;
    // The watcher on Homebrew's bin folder; absent until the launch sets it up.
    std::shared_ptr<HomebrewWatchManager> homebrewWatchManager;

    // Creates the configuration watcher for the active PHP version's folder, moves it to another
    // version's folder, or keeps it (rebuilding its watchers when forced).
    QCoro::Task<> handlePhpConfigWatcher(bool forceReload);
    // Replaces the Homebrew watcher by a new one.
    QCoro::Task<> handleHomebrewWatcher();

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
