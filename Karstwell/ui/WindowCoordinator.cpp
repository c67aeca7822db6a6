/*
 * Keeps controllers in a map keyed by type, owned through pointers whose deleter leaves the
 * deletion to the event loop. Replacing, closing and forgetting all drop the old pointer this way,
 * so a controller can cause its own removal from inside one of its handlers.
 */
#include "ui/WindowCoordinator.h"

#include "platform/ActivationPolicy.h"

#include <vector>

void WindowCoordinator::Later::operator()(WindowController* controller) const
{
    // Its own close handler may be what released it.
    controller->deleteLater();
}

WindowCoordinator& WindowCoordinator::shared()
{
    static WindowCoordinator instance;
    return instance;
}

void WindowCoordinator::store(std::type_index type, WindowController* controller)
{
    m_controllers[type] = std::unique_ptr<WindowController, Later>(controller);
}

WindowController* WindowCoordinator::find(std::type_index type) const
{
    const auto it = m_controllers.find(type);
    return it == m_controllers.end() ? nullptr : it->second.get();
}

void WindowCoordinator::raise(WindowController* controller)
{
    controller->showWindow();
    platform::activateIgnoringOtherApps(controller->window());
}

void WindowCoordinator::closeAndForget(std::type_index type)
{
    if (WindowController* found = find(type))
        found->close();
    // Looks the type up anew, because the close handler may already have forgotten it; release()
    // then finds nothing and returns.
    release(type);
}

void WindowCoordinator::release(std::type_index type)
{
    const auto it = m_controllers.find(type);
    if (it == m_controllers.end())
        return;
    // Moved out before the erase, which invalidates the iterator. The deleter runs when this local
    // goes out of scope, with the entry already gone from the map.
    auto owned = std::move(it->second);
    m_controllers.erase(it);
}

void WindowCoordinator::closeAll(const QList<std::type_index>& except)
{
    // Gather first: closing a window may look into the registry.
    std::vector<std::type_index> doomed;
    for (const auto& [type, controller] : m_controllers)
        if (!except.contains(type))
            doomed.push_back(type);
    for (const std::type_index& type : doomed)
        closeAndForget(type);
}

void WindowCoordinator::resetForTesting()
{
    m_controllers.clear();
}
