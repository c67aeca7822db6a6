#pragma once

#include "ui/WindowController.h"

#include <unordered_map>
#include <QList>
#include <memory>
#include <typeindex>

// Keeps one window controller per controller class for the rest of the run, so that showing a
// window again brings back the same one. It owns the controllers, also after their window closed.
class WindowCoordinator
{
public:
    static WindowCoordinator& shared();

    // Files the controller under T, replacing (and releasing) an earlier one.
    template <typename T> void setController(T* controller) { store(typeid(T), controller); }

    // The controller filed under T, when it is a T.
    template <typename T> T* controller() const { return qobject_cast<T*>(find(typeid(T))); }

    // Shows the window of T's controller, brings the program and the window to the front.
    template <typename T> T* bringToFront()
    {
        T* found = controller<T>();
        if (found)
            raise(found);
        return found;
    }

    // The window of the controller filed under T, whatever its class.
    template <typename T> QWidget* window() const
    {
        WindowController* found = find(typeid(T));
        return found ? found->window() : nullptr;
    }

    // Closes T's controller and forgets it.
    template <typename T> void close() { closeAndForget(typeid(T)); }

    // Closes and forgets every controller whose class is not in the list.
    void closeAll(const QList<std::type_index>& except);

    // Forgets T's controller without closing it (a controller that closed itself); it is released
    // once the event loop is back, so it may call this from its own handlers.
    template <typename T> void forget() { release(typeid(T)); }

    // For tests: forgets every controller.
    void resetForTesting();

private:
    void store(std::type_index type, WindowController* controller);
    WindowController* find(std::type_index type) const;
    void raise(WindowController* controller);
    void closeAndForget(std::type_index type);
    void release(std::type_index type);

    struct Later
    {
        void operator()(WindowController* controller) const;
    };
    std::unordered_map<std::type_index, std::unique_ptr<WindowController, Later>> m_controllers;
};
