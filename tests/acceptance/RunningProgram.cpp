#include "RunningProgram.h"

#include "app/App.h"
#include "app/InterApp.h"
#include "app/Program.h"
#include <QApplication>
#include "core/Container.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "menu/MainMenu.h"
#include "menu/ServicesView.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Browser.h"
#include "platform/Notifications.h"
#include "platform/SingleInstance.h"
#include "support/RunTask.h"
#include "support/TestIsolation.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace acceptance {

// Every test here drives the one running program, which lives until the process ends.
static const bool drivesOneProgram = kwtest::isolation::oneProgramForAllTests();
// What the program remembers for the rest of its process that a test sees once: every test
// starts with a program that has logged no unknown URL command yet.
static const bool forgetsLoggedCommands =
    kwtest::TestReset::add(QStringLiteral("the unknown URL commands the program has logged"), [] { InterApp::resetForTesting(); });

namespace {

RunningProgram* startedProgram = nullptr;

// Once every test has driven it, the program ends as main() ends it: its work settles, and what
// still reads on the pools ends before the application and its objects go.
class EndsAsMainEnds : public ::testing::Environment
{
    void TearDown() override
    {
        if (!startedProgram)
            return;
        startedProgram->settle();
        // Should work still run past the wait, the process ends with the suite's own answer.
        const bool passed = ::testing::UnitTest::GetInstance()->Passed();
        Program::finish(passed ? 0 : 1, 60000ms);
    }
};

const auto* const ending = ::testing::AddGlobalTestEnvironment(new EndsAsMainEnds);

} // namespace

RunningProgram& RunningProgram::shared()
{
    // Started once per process, as the program is; it runs until the process ends.
    static RunningProgram* program = startedProgram = new RunningProgram();
    return *program;
}

RunningProgram::RunningProgram()
{
    log = std::make_unique<Log::Capture>();
    Log::shared().setVerbosity(Log::Verbosity::info);
    // The outside world, observed: the user answers every alert with its second button when it
    // has one (the safe one: cancel, not now) unless a test has them confirm it, the desktop opens
    // what it is asked to.
    KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
        alerts << request;
        if (confirmNext > 0) {
            --confirmNext;
            return KwAlert::firstButton;
        }
        return request.secondary ? KwAlert::secondButton : KwAlert::firstButton;
    });
    platform::setOpenerForTesting([this](const platform::OpenRequest& request) {
        opened << request;
        return true;
    });
    platform::setBrowserForTesting([this](const QUrl& url) { browsed << url; });
    platform::setTerminalStarterForTesting([this](const platform::TerminalStart& start) {
        terminals << start;
        return true;
    });

    // As main() does: the reads started ahead, the application's names and version, the single
    // instance's socket, then the program.
    char name[] = "karstwell";
    char* argv[] = {name, nullptr};
    Program::readAhead(1, argv);
    Program::configure(*qApp);
    socketName = QStringLiteral("karstwell-acceptance-%1").arg(QCoreApplication::applicationPid());
    instance = new SingleInstance(socketName, qApp);
    if (!instance->listen()) {
        std::fprintf(stderr, "The program's socket could not be made.\n");
        std::abort();
    }
    Program::start({QStringLiteral("karstwell")}, instance, QByteArray());
    if (!kwtest::spinUntil([] { return App::hasFinishedBooting && MainMenu::shared().isStatusItemEnabled(); }, 60000)) {
        std::fprintf(stderr, "Karstwell did not become ready on the demo machine.\n");
        std::abort();
    }
    container = App::shared().container;
    shell = std::make_shared<RecordingShell>(container->shell);
    container->shell = shell;
    // The user has allowed other programs to send commands (the question itself is a row).
    container->preferences->set(PreferenceName::allowProtocolForIntegrations, true, true);
    settle();
}

FakeFiles RunningProgram::files() const
{
    auto* fs = dynamic_cast<TestableFileSystem*>(container->filesystem.get());
    return fs ? fs->storedFiles() : FakeFiles();
}

QStringList RunningProgram::notifications() const
{
    QStringList titles;
    if (auto recording = std::dynamic_pointer_cast<platform::RecordingNotificationCenter>(platform::notificationCenter()))
        for (const platform::Notification& notification : recording->posted)
            titles << notification.title;
    return titles;
}

bool RunningProgram::sendAsSecondStart(const QByteArray& message)
{
    std::atomic<bool> done{false};
    bool sent = false;
    const QString name = socketName;
    // The second start blocks while it waits; the program answers from its event loop meanwhile.
    std::thread second([&] {
        SingleInstance other(name);
        sent = other.sendToRunning(message, 5000ms);
        done = true;
    });
    kwtest::spinUntil([&] { return done.load(); }, 15000);
    second.join();
    return sent;
}

void RunningProgram::settle()
{
    MainMenu::shared().closeStatusMenu();
    for (int round = 0; round < 3; ++round) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !qobject_cast<QMenu*>(window))
                window->close();
        kwtest::spinFor(10);
    }
    if (!kwtest::spinUntil([this] { return !container->phpEnvs->isBusy() && ServicesView::inFlight().isEmpty(); }, 30000))
        std::fprintf(stderr, "The program's work did not settle: busy %d, toggles in flight %d.\n",
                     int(container->phpEnvs->isBusy()), int(ServicesView::inFlight().size()));
    if (container->phpEnvs->isBusy()) {
        const QStringList lines = log->lines();
        std::fprintf(stderr, "--- the log's last lines ---\n%s\n---\n",
                     qPrintable(lines.mid(std::max<qsizetype>(0, lines.size() - 25)).join(QLatin1Char('\n'))));
    }
    kwtest::spinFor(20);
}

QString RunningProgram::linkedVersion() const
{
    const auto& install = container->phpEnvs->currentInstall();
    return install && install->version ? install->version->shortText() : QString();
}

void RunningProgram::link(const QString& version)
{
    if (linkedVersion() == version)
        return;
    kwtest::runTask(MainMenu::shared().switchToPhpVersionAndWait(version));
    settle();
    if (linkedVersion() != version)
        std::fprintf(stderr, "PHP %s could not be linked; %s is.\n", qPrintable(version), qPrintable(linkedVersion()));
}

} // namespace acceptance
