#pragma once

#include "app/App.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "support/InMemoryMachine.h"

#include <memory>

namespace kwui {

// The in-memory machine in the application's place, with preferences on a store of its own.
struct UiMachine : kwtest::InMemoryMachine
{
    UiMachine()
        : previousDefaults(UserDefaults::standard()), scoped(container)
    {
        UserDefaults::setStandard(std::make_shared<UserDefaultsInMemory>());
        container->preferences = std::make_shared<Preferences>(container.get());
    }
    ~UiMachine() { UserDefaults::setStandard(previousDefaults); }

    void set(PreferenceName name, const QVariant& value) { container->preferences->set(name, value, false); }

    std::shared_ptr<UserDefaults> previousDefaults;
    App::ScopedContainer scoped;
};

} // namespace kwui
