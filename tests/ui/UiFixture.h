#pragma once

#include "app/App.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "support/InMemoryMachine.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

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

// Every test starts and ends with no open windows and an empty coordinator; controllers it
// released are deleted before the next one.
class WindowsTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        WindowCoordinator::shared().resetForTesting();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OpenWindows::shared().resetForTesting();
    }
};

} // namespace kwui
