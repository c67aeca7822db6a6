#pragma once

#include <functional>
#include <QString>
#include <QStringList>

class Container;

// Keeps the tests of one program from reaching into each other. After every test a listener
//  - lets the work the test started finish: queued calls, deferred deletes, zero-time timers and
//    the work on the blocking pool (bounded; work still running after that is a leftover);
//  - fails the test when a timer is still pending on a main-thread object, or blocking work is
//    still running, naming each one, and stops those timers so they cannot fire in a later test;
//  - resets every shared instance registered with TestReset, in the order they were added.
namespace kwtest {

// The registry of shared instances to put back after every test. One line registers one:
//     static const bool registered = kwtest::TestReset::add("the menu", [] { MainMenu::resetForTesting(); });
class TestReset
{
public:
    // Answers true, so that a static initialiser can register.
    static bool add(const QString& name, std::function<void()> reset);
    // Runs every registered reset.
    static void runAll();
    // Registers a setting that tests change: after every test it holds again what it held when
    // this was called.
    template <typename T> static bool keep(const QString& name, T& setting)
    {
        return add(name, [&setting, initial = setting] { setting = initial; });
    }
};

// Drops the Homebrew services the container has made (Homebrew, its diagnostics, the detected
// services and the services manager): the next use makes each anew over the container.
void resetHomebrewServices(Container& container);

namespace isolation {

// Starts following every QObject the process makes; call before the application object.
void installObjectTracking();
// Appends the listener described above to gtest's listeners (before the result printer, so
// that a failure it adds shows in the test's own result line).
void installListener();

// For a program whose tests all drive one running program, as a user would (the acceptance
// tests): its timers and shared instances belong to that program, not to the test that happened
// to start them, so the listener is not installed; after every test only the resets that program
// registered itself run. Answers true, for a static initialiser.
bool oneProgramForAllTests();

// What the listener does after a test, for a test of its own: drains, then names every timer
// still pending and every blocking work still running (stopping those timers).
QStringList drainAndCollectLeftovers();

} // namespace isolation

} // namespace kwtest
