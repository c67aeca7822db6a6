#include "app/App.h"

#include "core/Container.h"
#include "core/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "php/ConfigWatchManager.h"
#include "php/HomebrewWatchManager.h"
#include "php/WatchSupport.h"

#include <QUrl>

App::App() : container(std::make_shared<Container>()) {}

App& App::shared()
{
    static App* instance = new App();
    return *instance;
}

App::ScopedContainer::ScopedContainer(std::shared_ptr<Container> replacement)
    : m_previous(std::exchange(App::shared().container, std::move(replacement)))
{
}

App::ScopedContainer::~ScopedContainer()
{
    App::shared().container = std::move(m_previous);
}

QCoro::Task<> App::handleHomebrewWatcher()
{
    // The container may be swapped while this waits; keep the one it started with.
    auto services = container;
    if (!services || !services->filesystem || watching::isInMemory(*services->filesystem)) {
        Log::warn(QStringLiteral("HomebrewWatchManager is disabled when using a testable filesystem."));
        co_return;
    }
    if (auto previous = std::exchange(homebrewWatchManager, nullptr))
        co_await previous->stopWatching();
    auto manager = std::make_shared<HomebrewWatchManager>(QUrl::fromLocalFile(services->paths->binPath()),
                                                          services->filesystem, 5.0);
    manager->startWatching();
    homebrewWatchManager = std::move(manager);
}
