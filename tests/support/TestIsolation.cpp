#include "support/TestIsolation.h"
#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/InterApp.h"
#include "domains/DomainListWindowController.h"
#include "app/ProcessExit.h"
#include "app/Startup.h"
#include "app/StartupAlertViewModel.h"
#include "domains/DomainListVC.h"
#include "onboarding/wizard/OnboardingEnvironmentProbe.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "php/installations/PhpInstallation.h"
#include "app/HotKey.h"
#include "app/LaunchServices.h"
#include "app/update/AppUpdater.h"
#include "app/update/UpdateScheduler.h"
#include "core/Log.h"
#include "core/process/AppleScript.h"
#include "core/settings/Localization.h"
#include "core/settings/ReleaseStatus.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "homebrew/BrewCommand.h"
#include "homebrew/BrewPermissionFixer.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "platform/ActivationPolicy.h"
#include "platform/AdministratorRoad.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "platform/Browser.h"
#include "platform/GlobalKeyGrabber.h"
#include "platform/Notifications.h"
#include "platform/Opener.h"
#include "platform/Terminal.h"
#include "valet/Packagist.h"

#include "php/ini/IniFileEditQueue.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "menu/MainMenu.h"
#include "menu/PresetHelper.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"
#include "ui/WindowWarmUp.h"
#include "support/RunTask.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Qt's hook table (qhooks_p.h, the table debuggers and inspectors use): slots 3 and 4 are called
// for every QObject made and destroyed, on the thread that does it.
extern quintptr qtHookData[];

namespace kwtest {

namespace {

struct Reset
{
    QString name;
    std::function<void()> run;
};

std::vector<Reset>& resets()
{
    static auto* list = new std::vector<Reset>;
    return *list;
}

// Every live QObject, with the number of the test during which it was made (0: before the first).
struct Tracked
{
    std::mutex lock;
    std::unordered_map<QObject*, int> objects;
    std::atomic<int> testNumber{0};
    std::vector<std::string> testNames{"(before the first test)"};
};

Tracked& tracked()
{
    static auto* state = new Tracked; // never destroyed: objects end after static destructors too
    return *state;
}

constexpr int hookAddQObject = 3;
constexpr int hookRemoveQObject = 4;
using ObjectHook = void (*)(QObject*);
ObjectHook previousAdd = nullptr;
ObjectHook previousRemove = nullptr;

void objectAdded(QObject* object)
{
    {
        Tracked& t = tracked();
        std::scoped_lock lock(t.lock);
        t.objects[object] = t.testNumber.load(std::memory_order_relaxed);
    }
    if (previousAdd)
        previousAdd(object);
}

void objectRemoved(QObject* object)
{
    {
        Tracked& t = tracked();
        std::scoped_lock lock(t.lock);
        t.objects.erase(object);
    }
    if (previousRemove)
        previousRemove(object);
}

void waitForEvents(int milliseconds)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int runningBlockingWork()
{
    return blockingPool().activeThreadCount() + QThreadPool::globalInstance()->activeThreadCount();
}

QString describeObject(const QObject* object)
{
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (text == QLatin1String("QSingleShotTimer"))
        text = QStringLiteral("a QTimer::singleShot call (or a QCoro sleep) with a function");
    if (!object->objectName().isEmpty())
        text += QStringLiteral(" \"") + object->objectName() + QLatin1Char('"');
    for (const QObject* parent = object->parent(); parent; parent = parent->parent()) {
        text += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
        if (!parent->objectName().isEmpty())
            text += QStringLiteral(" \"") + parent->objectName() + QLatin1Char('"');
    }
    return text;
}

// Qt's QSingleShotTimer (QTimer::singleShot with a function), as Qt 6 lays it out after its
// QObject: int timerId; bool hasValidReceiver; QPointer<const QObject> receiver (a weak pointer:
// its shared data, whose second int is the strong count, 0 once the object is gone; the object).
// Its slot runs only while its context object lives: one whose context is gone cannot reach a
// later test.
struct RawSingleShot
{
    int timerId;
    bool hasValidReceiver;
    const void* weakData;
    const void* receiver;
};

// Whether the timer is a single shot whose context object is gone (checked against the timer's
// id, so that another layout is never misread). Read as bytes: there is no such type to cast to.
bool isOrphanedSingleShot(QObject* object, int timerId)
{
    if (qstrcmp(object->metaObject()->className(), "QSingleShotTimer") != 0)
        return false;
    RawSingleShot raw;
    std::memcpy(&raw, reinterpret_cast<const char*>(object) + sizeof(QObject), sizeof raw);
    if (raw.timerId != timerId || !raw.hasValidReceiver)
        return false;
    if (!raw.weakData || !raw.receiver)
        return true;
    int strongCount = 0;
    std::memcpy(&strongCount, static_cast<const char*>(raw.weakData) + sizeof(int), sizeof strongCount);
    return strongCount == 0;
}

class IsolationListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        Tracked& t = tracked();
        std::scoped_lock lock(t.lock);
        t.testNames.push_back(std::string(info.test_suite_name()) + "." + info.name());
        t.testNumber.store(int(t.testNames.size() - 1));
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const QStringList leftovers = isolation::drainAndCollectLeftovers();
        if (!leftovers.isEmpty()) {
            ADD_FAILURE() << "The test left work running after its end (stopped now, so that it cannot "
                             "reach the next test). End it in the test or its teardown, or wait for it:\n  - "
                          << leftovers.join(QStringLiteral("\n  - ")).toStdString();
        }
        TestReset::runAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// For a program whose tests all drive one running program: only the resets it registered itself.
class SharedProgramListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { TestReset::runAll(); }
};

} // namespace

bool TestReset::add(const QString& name, std::function<void()> reset)
{
    resets().push_back(Reset{name, std::move(reset)});
    return true;
}

void TestReset::runAll()
{
    for (const Reset& reset : resets())
        reset.run();
}

void resetHomebrewServices(Container& container)
{
    container.servicesManager.reset();
    container.brew.reset();
    container.brewDiagnostics.reset();
    container.detectedServices.reset();
}

namespace isolation {

void installObjectTracking()
{
    if (qtHookData[0] < 1 || qtHookData[1] <= quintptr(hookRemoveQObject))
        return; // a Qt without the object hooks: timers are then not checked
    tracked();
    previousAdd = reinterpret_cast<ObjectHook>(qtHookData[hookAddQObject]);
    previousRemove = reinterpret_cast<ObjectHook>(qtHookData[hookRemoveQObject]);
    qtHookData[hookAddQObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[hookRemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
}

// The program's outside doors and settings a test may point elsewhere: each test starts with
// the program's own.
void registerSeamResets()
{
    TestReset::add(QStringLiteral("the desktop's doors"), [] {
        platform::setOpenerForTesting({});
        platform::setBrowserForTesting({});
        platform::setTerminalStarterForTesting({});
        platform::setNotificationCenterForTesting(nullptr);
        platform::setAdministratorProgramForTesting(QString());
        // The test programs are not beside the program: the built ownership helper is theirs.
        platform::setOwnershipHelperForTesting(QStringLiteral(KW_OWNERSHIP_HELPER));
        PrivilegedCommandRunner::setOwnerForTesting(std::nullopt);
        platform::resetActivationPolicyForTesting();
        GlobalKeyGrabber::setSharedForTesting(nullptr);
    });
    TestReset::add(QStringLiteral("the ending of the process"), [] { ProcessExit::setHandlerForTesting({}); });
    TestReset::add(QStringLiteral("the launch steps"), [] { LaunchServices::install(nullptr); });
    TestReset::add(QStringLiteral("the update check"), [] {
        AppUpdater::setCaskUrlForTesting(std::nullopt);
        AppUpdater::setRunningVersionForTesting(std::nullopt);
        ReleaseStatus::resetForTesting();
        UpdateScheduler::shared().resetForTesting();
    });
    TestReset::add(QStringLiteral("Homebrew's ownership check and time limits"), [] {
        BrewPermissionFixer::setOwnerCheckForTesting({});
        BrewCommandTimeouts::setForTesting(Seconds(-1), Seconds(-1));
    });
    TestReset::add(QStringLiteral("the welcome tour's first close"), [] { WelcomeTourWindowController::resetForTesting(); });
    // The idle warm-up after ready runs in the tests that ask for it, not in every test that
    // starts the program (it would still be drawing when the test ends).
    WindowWarmUp::skipForTesting();
    TestReset::add(QStringLiteral("the idle warm-up"), [] { WindowWarmUp::skipForTesting(); });
    TestReset::add(QStringLiteral("the Composer repository"), [] { Packagist::setRepositoryForTesting(QUrl()); });
    TestReset::add(QStringLiteral("the script interpreter"), [] { AppleScript::setInterpreterForTesting(QString()); });
    TestReset::add(QStringLiteral("the settings' write observer"), [] { UserDefaultsOnSettings::setWriteObserverForTesting({}); });
    TestReset::add(QStringLiteral("the text tables"), [] { Localization::setTablesForTesting(QString()); });
    TestReset::add(QStringLiteral("the log"), [] { Log::shared().resetForTesting(); });
    TestReset::add(QStringLiteral("the unknown URL commands already logged"), [] { InterApp::resetForTesting(); });
    TestReset::keep(QStringLiteral("the command history's opener"), AppDelegate::showCommandHistory);
    TestReset::keep(QStringLiteral("the welcome tour's first-close action"), WelcomeTourWindowController::onFirstClose);
    TestReset::keep(QStringLiteral("the domain list's context menu observer"), DomainListWindowController::contextMenuObserver);
    TestReset::add(QStringLiteral("the domain list's folder chooser"), [] { DomainListWindowController::setFolderChooser(nullptr); });
    TestReset::keep(QStringLiteral("the start-up time limit"), Startup::startupTimeout);
    TestReset::keep(QStringLiteral("the start-up probes' time limit"), Startup::probeTimeout);
    TestReset::keep(QStringLiteral("the start-up alert's pause"), StartupAlertViewModel::completionDelay);
    TestReset::keep(QStringLiteral("the domain search's pause"), DomainListWindowController::searchDelay);
    TestReset::keep(QStringLiteral("the domain list's busy overlay pause"), DomainListVC::overlayDelay);
    TestReset::keep(QStringLiteral("the domain list's busy tail"), DomainListVC::busyTail);
    TestReset::keep(QStringLiteral("the certificate renewal's pause"), DomainListVC::renewalPause);
    TestReset::keep(QStringLiteral("the PHP probes' time limit"), PhpInstallation::probeTimeout);
    TestReset::keep(QStringLiteral("the onboarding's streamed time limit"), OnboardingStepRunner::streamedTimeout);
    TestReset::keep(QStringLiteral("the onboarding's probe time limit"), OnboardingEnvironmentProbe::commandTimeout);
}

// The shared instances every test program has: each test starts without what an earlier one left.
void registerStandardResets()
{
    TestReset::add(QStringLiteral("the status menu"), [] { MainMenu::resetForTesting(); });
    // A test's own container takes its services with it; the process's would keep them for the next.
    TestReset::add(QStringLiteral("the Homebrew services of the process's container"), [] {
        if (const std::shared_ptr<Container> container = ProgramState::shared().container)
            resetHomebrewServices(*container);
    });
    TestReset::add(QStringLiteral("the statistics kept in memory"), [] { Stats::resetInMemoryStoreForTesting(); });
    // Settings are kept on every machine, the in-memory ones too: the next test starts with none.
    TestReset::add(QStringLiteral("the user's settings"), [] { UserDefaults::setStandard(nullptr); });
    TestReset::add(QStringLiteral("the revert preset"), [] { PresetHelper::setRollbackPreset(std::nullopt); });
    TestReset::add(QStringLiteral("the php.ini edits under way"), [] {
        if (IniFileEditQueue::pendingCount() > 0)
            std::fprintf(stderr, "php.ini edits were still under way after the test: %lld\n",
                         static_cast<long long>(IniFileEditQueue::pendingCount()));
        IniFileEditQueue::resetForTesting();
    });
    TestReset::add(QStringLiteral("the open windows"), [] {
        OpenWindows::shared().resetForTesting();
        WindowCoordinator::shared().resetForTesting();
    });
    TestReset::add(QStringLiteral("the application state"), [] {
        App& app = App::shared();
        App::hasFinishedBooting = false;
        app.deferredURL.reset();
        app.detectedApplications.clear();
        app.shortcutHotkey.reset();
        app.features.clear();
    });
    TestReset::add(QStringLiteral("a machine description read ahead"), [] { TestableConfigurationLoader::dropReadAhead(); });
    registerSeamResets();
}

namespace {
bool& sharedProgram()
{
    static bool shared = false;
    return shared;
}
} // namespace

bool oneProgramForAllTests()
{
    sharedProgram() = true;
    return true;
}

void installListener()
{
    if (sharedProgram()) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new SharedProgramListener);
        return;
    }
    registerStandardResets();
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // Before the printer: a failure added at a test's end then shows in that test's result line.
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new IsolationListener);
    if (printer)
        listeners.Append(printer);
}

QStringList drainAndCollectLeftovers()
{
    QStringList leftovers;
    // Let what the test set going settle: queued calls, deferred deletes, zero-time timers, and
    // blocking work with whatever it resumes on its way out.
    const QDeadlineTimer deadline(20000);
    for (int quiet = 0; quiet < 3 && !deadline.hasExpired();) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (runningBlockingWork() > 0) {
            quiet = 0;
            waitForEvents(10);
        } else {
            ++quiet;
        }
    }
    if (const int running = runningBlockingWork(); running > 0) {
        leftovers << QStringLiteral("%1 blocking work(s) still running on a thread pool 20 s after the test "
                                    "(a command or a read that never ends: end its process in the test)")
                         .arg(running);
    }

    if (const int suspended = abandonedTasksRunning(); suspended > 0) {
        leftovers << QStringLiteral("%1 task(s) still suspended after an exception (a stubbed process exit) left "
                                    "their runTask: wait for kwtest::abandonedTasksRunning() == 0 in the teardown")
                         .arg(suspended);
        detail::forgetAbandoned();
    }

    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher)
        return leftovers;
    std::vector<std::pair<QObject*, int>> candidates;
    Tracked& t = tracked();
    {
        std::scoped_lock lock(t.lock);
        const QThread* mainThread = QCoreApplication::instance()->thread();
        for (const auto& [object, madeIn] : t.objects) {
            // Qt's own timers on the application object (tooltips, double clicks) and on its
            // process-wide caches (the pixmap cache's flush, the font cache's clean-up, a plain
            // QObject) are not a test's; timers of ours are QTimers or on classes of our own.
            if (object != QCoreApplication::instance() && object->thread() == mainThread &&
                qstrcmp(object->metaObject()->className(), "QPMCache") != 0 &&
                object->metaObject() != &QObject::staticMetaObject)
                candidates.emplace_back(object, madeIn);
        }
    }
    const int current = t.testNumber.load();
    for (const auto& [object, madeIn] : candidates) {
        const QList<QAbstractEventDispatcher::TimerInfo> timers = dispatcher->registeredTimers(object);
        if (timers.isEmpty())
            continue;
        bool reported = false;
        for (const QAbstractEventDispatcher::TimerInfo& timer : timers) {
            if (isOrphanedSingleShot(object, timer.timerId))
                continue;
            reported = true;
            QString made;
            {
                std::scoped_lock lock(t.lock);
                made = madeIn == current ? QStringLiteral("made during this test")
                                         : QStringLiteral("made during ") + QString::fromStdString(t.testNames[std::size_t(madeIn)]);
            }
            leftovers << QStringLiteral("a %1 ms timer still pending on %2 (%3)")
                             .arg(timer.interval)
                             .arg(describeObject(object), made);
        }
        if (!reported)
            continue;
        if (auto* qtimer = qobject_cast<QTimer*>(object))
            qtimer->stop();
        else
            dispatcher->unregisterTimers(object);
    }
    return leftovers;
}

} // namespace isolation

} // namespace kwtest
