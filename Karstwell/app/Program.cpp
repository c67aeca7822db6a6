/*
 * Brings the program up and ends it. Reads that the start will need begin before the application
 * object exists; the start then either hands its message to a running instance or becomes the one
 * that listens, and a delegate is made whose launch runs from the event loop. At the end the early
 * reads are finished first, then work on the blocking pool gets a limited time before the process
 * is ended without teardown. One file-wide flag links readAhead to waitForNamedConfiguration, so
 * the first must have run before the second can wait for anything.
 */
#include "app/Program.h"

#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/ProcessExit.h"
#include "app/update/Updates.h"
#include "menu/AppMenu.h"
#include "menu/StatusItemImage.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "core/Log.h"
#include "core/process/QuitHold.h"
#include "ui/LocalNotification.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "KwAlert/KwAlert.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
bool namedConfigurationAhead = false;
} // namespace

void Program::readAhead(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QStringLiteral("--version")))
        return;
    Localization::readAhead();
    // A named configuration wins over the look for Homebrew, and only this branch sets the flag
    // that makes waitForNamedConfiguration wait.
    if (const auto named = TestableConfigurationLoader::location(arguments, QProcessEnvironment::systemEnvironment())) {
        TestableConfigurationLoader::readAhead(*named);
        namedConfigurationAhead = true;
        return;
    }
    // One brew binary in any of the three places is enough to skip the demonstration read.
    for (Paths::HomebrewDir dir : {Paths::HomebrewDir::opt, Paths::HomebrewDir::usr, Paths::HomebrewDir::usr_hb})
        if (QFileInfo::exists(Paths::rawValue(dir) + QStringLiteral("/bin/brew")))
            return;
    TestableConfigurationLoader::readAhead(TestableConfigurationLoader::demoMachine,
                                          TestableConfigurationLoader::Answers::deferred);
}

void Program::waitForNamedConfiguration()
{
    if (namedConfigurationAhead)
        TestableConfigurationLoader::waitForReadAhead();
}

void Program::configure(QApplication& application)
{
    application.setApplicationName(App::name());
    application.setApplicationVersion(App::shortVersion());
    application.setOrganizationName(QStringLiteral("Orlundt"));
    application.setOrganizationDomain(QStringLiteral("orlundt.com"));
    application.setDesktopFileName(QStringLiteral("com.orlundt.karstwell"));
    // A menu-bar program: closing its last window does not end it.
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(StatusItemImage::programIcon());
}

void Program::installApplicationMenu(QObject* receiver)
{
    AppMenu::makeMainMenu(receiver);
    AppMenu::attachToWindows();
    // The wizard hides every menu of the application menu but the first while it runs.
    OnboardingWizardWindowController::mainMenuItems() = [] {
        QMenu* bar = AppMenu::mainMenu();
        return bar ? bar->actions() : QList<QAction*>{};
    };
}

void Program::quitOnTerminationSignals(QApplication& application)
{
    platform::deliverTerminationSignals(&application, [](int signal) {
        Log::info(QStringLiteral("The program was asked to end (%1); quitting.")
                      .arg(signal == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM")));
        QCoreApplication::quit();
    });
}

QByteArray Program::urlArgument(const QStringList& arguments)
{
    // The program's own path at index 0 is skipped, and the first argument with the prefix wins.
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(QStringLiteral("karstwell:")))
            return argument.toUtf8();
    return {};
}

AppDelegate* Program::start(const QStringList& arguments, SingleInstance* instance, const QByteArray& message)
{
    Updates::install();
    // A quit that waits for a switch or a write says so; the log says so too.
    QuitHold::setAnnouncer([](const QStringList& reasons) {
        // Joins the reasons as a sentence would: one gives "a", two "a and b", three "a, b and c",
        // since i = 1 adds a comma and i = 2, the last, adds the word. An empty list gives an
        // empty text.
        QString what = reasons.value(0);
        for (qsizetype i = 1; i < reasons.size(); ++i)
            what += (i + 1 == reasons.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + reasons[i];
        LocalNotification::send(localized(QStringLiteral("quit.waiting.title")),
                                localized(QStringLiteral("quit.waiting.desc")).arg(what), std::nullopt);
    });
    auto* delegate = new AppDelegate(arguments);
    // The application menu: built once, before the event loop runs, and given to every window.
    installApplicationMenu(delegate);
    if (instance)
        // Queued: the message is taken and the sender's connection closed before it is acted on.
        QObject::connect(instance, &SingleInstance::messageReceived, delegate, &AppDelegate::handleInstanceMessage,
                         Qt::QueuedConnection);
    // The delegate is the timer's context, so the launch is dropped if the delegate goes before
    // the event loop runs. The message follows applicationDidFinishLaunching in the same call.
    QTimer::singleShot(0, delegate, [delegate, message] {
        delegate->applicationDidFinishLaunching();
        if (!message.isEmpty())
            AppDelegate::handleInstanceMessage(message);
    });
    return delegate;
}

Program::InstanceClaim Program::claimInstance(SingleInstance& instance, const QByteArray& message,
                                              std::chrono::milliseconds patience)
{
    if (instance.sendToRunning(message))
        return InstanceClaim::handedOver;
    const QDeadlineTimer deadline(patience);
    // Each round tries to listen and, if another instance holds the socket, to hand the message
    // over. The deadline is tested after both, so even a patience of zero gets one full round;
    // 10000 ms with pauses of 50 ms allows about 200 rounds at most.
    for (;;) {
        if (instance.listen())
            return InstanceClaim::listening;
        // With no other instance answering, the failure is returned at once instead of waiting out
        // the patience.
        if (!instance.otherInstanceAnswered())
            return InstanceClaim::cannotListen;
        if (instance.sendToRunning(message))
            return InstanceClaim::handedOver;
        if (deadline.hasExpired())
            return InstanceClaim::cannotListen;
        QThread::msleep(50);
    }
}

int Program::refuseToRunUnseen(const SingleInstance& instance)
{
    // Without a failure text from the instance, the reason names the socket whose holder did not
    // take the message.
    const QString reason = instance.failure().isEmpty()
                               ? QStringLiteral("the running instance at %1 did not take this start's message")
                                     .arg(instance.socketPath())
                               : instance.failure();
    std::fprintf(stderr, "Karstwell could not listen for other starts (%s), so it does not start: another start would "
                         "not find it and run a second Karstwell.\n",
                 qPrintable(reason));
    // Flushed before the modal alert, which blocks until someone closes it.
    std::fflush(stderr);
    KwAlert()
        .withInformation(localized(QStringLiteral("alert.instance_socket.title")),
                         localized(QStringLiteral("alert.instance_socket.subtitle")),
                         localized(QStringLiteral("alert.instance_socket.description")).arg(reason))
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .runModal(KwAlertUrgency::urgentRequestAttention);
    return 1;
}

namespace {

// The reads started before the application, ended: one nobody took is waited for and dropped.
void endReadsAhead()
{
    Localization::finishReadAhead();
    TestableConfigurationLoader::dropReadAhead();
}

} // namespace

int Program::finish(int status, std::chrono::milliseconds wait)
{
    endReadsAhead();
    // waitForDone is false when work is still running after the time given; terminate then flushes
    // the output itself and does not return.
    if (!blockingPool().waitForDone(int(wait.count())))
        ProcessExit::terminate(status);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

int Program::endEarly(int status)
{
    // No wait for the blocking pool here, unlike in finish.
    endReadsAhead();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
