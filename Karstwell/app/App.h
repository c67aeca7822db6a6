#pragma once

#include <QObject>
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
