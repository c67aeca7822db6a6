#pragma once

#include <QCoroTask>
#include <QObject>
#include <memory>

class Container;
class ConfigWatchManager;
class HomebrewWatchManager;

// The application state: it holds the program's one container for the whole run.
class App : public QObject
{
    Q_OBJECT
public:
    static App& shared();

    std::shared_ptr<Container> container;

    // The watcher on the active PHP's configuration; absent until a PHP is active.
    std::shared_ptr<ConfigWatchManager> configWatchManager;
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
