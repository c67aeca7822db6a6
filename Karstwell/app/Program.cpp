#include "app/Program.h"

#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/ProcessExit.h"
#include "app/update/Updates.h"
#include "menu/AppMenu.h"
#include "menu/StatusItemImage.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "platform/SingleInstance.h"
#include "KwAlert/KwAlert.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>

void Program::readAhead(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QStringLiteral("--version")))
        return;
    Localization::readAhead();
    if (const auto named = TestableConfigurationLoader::location(arguments, QProcessEnvironment::systemEnvironment())) {
        TestableConfigurationLoader::readAhead(*named);
        return;
    }
    for (Paths::HomebrewDir dir : {Paths::HomebrewDir::opt, Paths::HomebrewDir::usr, Paths::HomebrewDir::usr_hb})
        if (QFileInfo::exists(Paths::rawValue(dir) + QStringLiteral("/bin/brew")))
            return;
    TestableConfigurationLoader::readAhead(TestableConfigurationLoader::demoMachine,
                                          TestableConfigurationLoader::Answers::deferred);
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

QByteArray Program::urlArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(QStringLiteral("karstwell:")))
            return argument.toUtf8();
    return {};
}

AppDelegate* Program::start(const QStringList& arguments, SingleInstance* instance, const QByteArray& message)
{
    Updates::install();
    auto* delegate = new AppDelegate(arguments);
    // The application menu: built once, before the event loop runs, and given to every window.
    AppMenu::makeMainMenu(delegate);
    AppMenu::attachToWindows();
    if (instance)
        // Queued: the message is taken and the sender's connection closed before it is acted on.
        QObject::connect(instance, &SingleInstance::messageReceived, delegate, &AppDelegate::handleInstanceMessage,
                         Qt::QueuedConnection);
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
    for (;;) {
        if (instance.listen())
            return InstanceClaim::listening;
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
    const QString reason = instance.failure().isEmpty()
                               ? QStringLiteral("the running instance at %1 did not take this start's message")
                                     .arg(instance.socketPath())
                               : instance.failure();
    std::fprintf(stderr, "Karstwell could not listen for other starts (%s), so it does not start: another start would "
                         "not find it and run a second Karstwell.\n",
                 qPrintable(reason));
    std::fflush(stderr);
    KwAlert()
        .withInformation(localized(QStringLiteral("alert.instance_socket.title")),
                         localized(QStringLiteral("alert.instance_socket.subtitle")),
                         localized(QStringLiteral("alert.instance_socket.description")).arg(reason))
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .runModal(KwAlertUrgency::urgentRequestAttention);
    return 1;
}

int Program::finish(int status, std::chrono::milliseconds wait)
{
    if (!blockingPool().waitForDone(int(wait.count())))
        ProcessExit::terminate(status);
    return status;
}
