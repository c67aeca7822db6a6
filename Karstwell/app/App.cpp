#include "app/App.h"

#include "core/Container.h"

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
