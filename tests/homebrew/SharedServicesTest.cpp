/*
 * Checks that a container owns one instance of each Homebrew service, made when it is first
 * reached and kept in a slot of that container. A table describes four services by the same three
 * functions, so one loop can put the same questions to all of them. Reaching goes through the
 * service's `of`, which fills an empty slot and returns what a filled one holds, while the slot
 * function only looks, so slots have to be read before anything is reached. The last two tests
 * share the process's container to see that nothing passes from one to the other.
 */
#include "HomebrewMachine.h"

#include "core/Log.h"
#include "core/ProgramState.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesManager.h"
#include "support/FakeServicesManager.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One of the Homebrew services a container holds: how the program reaches it, which container
// it was made over, and the container's slot for it.
struct SharedService
{
    const char* name;
    // An address without a type lets services of different classes share one table and be compared
    // by identity.
    std::function<const void*(Container*)> reach;
    // Goes through `of` too, so it would itself make the service if the slot were still empty.
    std::function<Container*(Container*)> madeOver;
    // Looks past `of`, so an empty slot shows as null instead of being filled by the question.
    std::function<const void*(const Container&)> slot;
};

const QList<SharedService>& sharedServices()
{
    static const QList<SharedService> all{
        {"Homebrew", [](Container* c) -> const void* { return &Brew::of(c); },
         [](Container* c) { return Brew::of(c).container; }, [](const Container& c) -> const void* { return c.brew.get(); }},
        {"Homebrew's diagnostics", [](Container* c) -> const void* { return &BrewDiagnostics::of(c); },
         [](Container* c) { return BrewDiagnostics::of(c).container; },
         [](const Container& c) -> const void* { return c.brewDiagnostics.get(); }},
        {"the detected services", [](Container* c) -> const void* { return &AutoDetectableServices::of(c); },
         [](Container* c) { return AutoDetectableServices::of(c).container; },
         [](const Container& c) -> const void* { return c.detectedServices.get(); }},
        {"the services manager", [](Container* c) -> const void* { return &ServicesManager::of(c); },
         [](Container* c) { return ServicesManager::of(c).container; },
         [](const Container& c) -> const void* { return c.servicesManager.get(); }},
    };
    return all;
}

const QString managerAnnouncement =
    QStringLiteral("The services manager will determine which Valet services exist on this system.");

} // namespace

TEST(HomebrewSharedServices, EachIsTheContainersOwnMadeOverItOnFirstUse)
{
    kwtest::HomebrewMachine first;
    kwtest::HomebrewMachine second;
    Container* a = first.container.get();
    Container* b = second.container.get();
    for (const SharedService& service : sharedServices()) {
        SCOPED_TRACE(service.name);
        // Has to come before `reach`, which fills the slot.
        ASSERT_EQ(service.slot(*a), nullptr);
        const void* made = service.reach(a);
        EXPECT_EQ(made, service.slot(*a));
        EXPECT_EQ(service.reach(a), made) << "made once, then the same one";
        EXPECT_EQ(service.madeOver(a), a);
        EXPECT_EQ(service.slot(*b), nullptr) << "another container is not touched";
        // Both containers still hold their service here, so two different addresses do mean two
        // objects.
        EXPECT_NE(service.reach(b), made);
        EXPECT_EQ(service.madeOver(b), b);
    }
    EXPECT_NE(dynamic_cast<ValetServicesManager*>(a->servicesManager.get()), nullptr);
}

TEST(HomebrewSharedServices, BindingMakesNoneAndTheManagerAnnouncesItselfOnceWhenFirstReached)
{
    // The announcement is counted in the log, so info lines are let through before anything can
    // make the manager.
    Log::shared().setVerbosity(Log::Verbosity::info);
    Log::Capture log;
    UserDefaults::Scoped defaults{std::make_shared<UserDefaultsInMemory>()};
    auto bound = std::make_shared<Container>();
    App::ScopedContainer scope{bound};
    bound->bind(false, true);
    for (const SharedService& service : sharedServices())
        EXPECT_EQ(service.slot(*bound), nullptr) << service.name;
    EXPECT_EQ(log.lines().filter(managerAnnouncement).size(), 0);

    // The first call makes the manager and the second finds it in the slot, so two calls give one
    // announcement.
    ServicesManager::of(bound.get());
    ServicesManager::of(bound.get());
    EXPECT_EQ(log.lines().filter(managerAnnouncement).size(), 1);
    Log::shared().setVerbosity(Log::Verbosity::warning);
}

TEST(HomebrewSharedServices, OneATestPutsInPlaceIsTheOneReached)
{
    kwtest::HomebrewMachine machine;
    Container* c = machine.container.get();
    auto fake = std::make_shared<FakeServicesManager>(c, std::make_shared<ServicesRegistry>(c));
    // Set before the first `of`, which then finds the slot filled and makes nothing.
    c->servicesManager = fake;
    EXPECT_EQ(&ServicesManager::of(c), fake.get());
}

namespace {

// Both tests below find the process's own container without Homebrew services and leave some
// behind: whichever runs second sees whether the first one's were dropped in between.
void findNoneAndLeaveSomeInTheProcessContainer()
{
    Container* c = ProgramState::shared().container.get();
    // An ASSERT in a helper leaves only the helper, not the test that called it; here the callers
    // have nothing left to run.
    ASSERT_NE(c, nullptr);
    for (const SharedService& service : sharedServices())
        EXPECT_EQ(service.slot(*c), nullptr) << service.name;
    Brew::of(c).version = VersionNumber(4, 5, 0);
    BrewDiagnostics::of(c).setInstalledTaps({QStringLiteral("mirelkin/php")});
    AutoDetectableServices::of(c).foundServices.insert({"redis"});
}

} // namespace

TEST(HomebrewSharedServicesBetweenTests, OneTestLeavesServicesInTheProcessContainer)
{
    findNoneAndLeaveSomeInTheProcessContainer();
}

// Run alone, it has no leftovers to find, so the pair proves something only when both run in one
// process.
TEST(HomebrewSharedServicesBetweenTests, AnotherFindsThemGone)
{
    findNoneAndLeaveSomeInTheProcessContainer();
}
