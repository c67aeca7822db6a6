#include "StartupFixture.h"

#include "app/AppDelegate.h"
#include "app/InterApp.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "ui/WindowCoordinator.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaults.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/SingleInstance.h"
#include "valet/Valet.h"

#include <QProcess>
#include <QDeadlineTimer>
#include <algorithm>
#include <thread>

using namespace kwtest;

class UrlCommands : public StartupFixture
{
protected:
    UrlCommands()
    {
        TestableConfigurationLoader::apply(configuration, *container);
        container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.4"), QStringLiteral("8.2")});
        UserDefaults::standard()->remove(QStringLiteral("did_prompt_for_integrations"));
        connect();
    }
    ~UrlCommands() override { UserDefaults::standard()->remove(QStringLiteral("did_prompt_for_integrations")); }

    void connect()
    {
        QObject::connect(&MainMenu::shared(), &MainMenu::switchRequested, &MainMenu::shared(),
                         [this](const QString& version, bool) { switches << version; });
        // These tests are about the request; the switch itself is the status menu's to test.
        MainMenu::shared().switchHandler = [](const QString&) {};
    }
    void allow(bool allowed) { container->preferences->set(PreferenceName::allowProtocolForIntegrations, allowed, false); }
    void send(const QString& url)
    {
        AppDelegate::handleInterApp({QUrl(url)});
        spinFor(10);
    }
    QStringList switches;
};

TEST_F(UrlCommands, SwitchTakesTheLastNonEmptyPieceAndMatchesByPrefix)
{
    allow(true);
    send(QStringLiteral("karstwell://switch/php/8.2"));
    send(QStringLiteral("karstwell://switch/php/8.2/"));
    EXPECT_TRUE(spinUntil([&] { return switches.size() >= 2; }));
    EXPECT_EQ(switches, (QStringList{QStringLiteral("8.2"), QStringLiteral("8.2")}));

    send(QStringLiteral("karstwell://switch/php/")); // "php" is no version: the unavailable alert
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(switches.size(), 2);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().subtitle.contains(QStringLiteral("php")));

    // A version that is not installed is refused by the status menu before any shell use.
    send(QStringLiteral("karstwell://switch/php/8.2;rm -rf ~"));
    EXPECT_TRUE(spinUntil([&] { return alerts.size() >= 2; }));
    EXPECT_EQ(switches.size(), 2);
    EXPECT_EQ(alerts.size(), 2);
}

TEST_F(UrlCommands, TheCommandIsTheUrlAfterItsSchemeWithNothingTakenFromItsMiddle)
{
    EXPECT_EQ(InterApp::commandOf(QUrl(QStringLiteral("karstwell://switch/php/8.2"))), QStringLiteral("switch/php/8.2"));
    EXPECT_EQ(InterApp::commandOf(QUrl(QStringLiteral("karstwell://switch/php/8.2karstwell://"))),
              QStringLiteral("switch/php/8.2karstwell://"));
    // Written without the slashes, as some launchers do: the same command, never the scheme
    // again in front of it.
    EXPECT_EQ(InterApp::commandOf(QUrl(QStringLiteral("karstwell:switch/php/8.2"))), QStringLiteral("switch/php/8.2"));

    // The last piece as sent is no installed version, so nothing switches.
    allow(true);
    send(QStringLiteral("karstwell://switch/php/8.2karstwell://"));
    EXPECT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(switches.isEmpty());
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(UrlCommands, RowsThatNeedValetDoNothingWithoutItAndTheOthersReachTheStatusMenu)
{
    allow(true);
    auto recorder = std::make_shared<ForwardingShell>(container->shell);
    container->shell = recorder;
    const auto ran = [&](const QString& part) {
        // Every word of a line is quoted; the words are what counts.
        const QStringList lines = recorder->ran();
        return std::any_of(lines.begin(), lines.end(),
                           [&](QString line) { return line.remove(QLatin1Char('\'')).contains(part); });
    };
    container->valet->setInstalled(false);
    send(QStringLiteral("karstwell://services/stop"));
    send(QStringLiteral("karstwell://services/restart/php"));
    // The restart runs as the menu item's does: Homebrew is asked to restart the linked PHP.
    ASSERT_TRUE(spinUntil([&] { return ran(QStringLiteral("services restart php")); }));
    EXPECT_FALSE(ran(QStringLiteral("services stop")));

    container->valet->setInstalled(true);
    send(QStringLiteral("karstwell://services/stop"));
    EXPECT_TRUE(spinUntil([&] { return ran(QStringLiteral("services stop nginx")); }));
    spinUntil([] { return !MainMenu::shared().model().items.isEmpty(); }, 200);

    send(QStringLiteral("karstwell://listing"));
    EXPECT_TRUE(DomainListWindowController::isOpen());
    send(QStringLiteral("karstwell://list?x=1"));
    EXPECT_TRUE(DomainListWindowController::isOpen());
    // The window goes with this test's machine, once the list's loading has ended.
    spinUntil([] {
        auto* window = DomainListWindowController::current();
        return !window || !window->list() || !window->list()->isBusy();
    });
    WindowCoordinator::shared().close<DomainListWindowController>();
    spinFor(10);
}

TEST_F(UrlCommands, EveryRowIsBoundToTheStatusMenusOwnActionAndAnUnknownCommandIsLoggedOnce)
{
    // The table is fixed when the program is built: every row reaches a function.
    for (const InterApp::Row& row : InterApp::rows())
        EXPECT_NE(row.reach, nullptr) << row.command;
    EXPECT_EQ(InterApp::rows().size(), 11u);

    allow(true);
    send(QStringLiteral("karstwell://bogus/thing"));
    EXPECT_TRUE(spinUntil([&] { return count(QStringLiteral("[W] karstwell://bogus/thing is not a command")) > 0; }));
    send(QStringLiteral("karstwell://bogus/thing"));
    EXPECT_EQ(count(QStringLiteral("[W] karstwell://bogus/thing is not a command")), 1) << qPrintable(log.lines().join('\n'));
}

TEST_F(UrlCommands, TheUserIsAskedOnceAndADeclineKeepsCommandsOff)
{
    allow(false);
    alertAnswers = {KwAlert::secondButton};
    send(QStringLiteral("karstwell://switch/php/8.2"));
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().urgency, KwAlertUrgency::bringToFront);
    EXPECT_TRUE(log.contains(QStringLiteral("Acting on commands via karstwell:// has been disabled. Prompting user...")));
    EXPECT_TRUE(switches.isEmpty());

    send(QStringLiteral("karstwell://switch/php/8.2"));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(switches.isEmpty());
    // The flag is kept beside the answer, in the user's settings, for the next start too.
    EXPECT_TRUE(AppDelegate::didPromptForIntegrations());
    EXPECT_TRUE(UserDefaults::standard()->boolForKey(QStringLiteral("did_prompt_for_integrations")));
    EXPECT_FALSE(container->preferences->isEnabled(PreferenceName::allowProtocolForIntegrations));
}

TEST_F(UrlCommands, ThePromptNamesTheCommandAndIsAskedAfterTheSendersConnectionClosed)
{
    allow(false);
    App::hasFinishedBooting = true;
    SingleInstance running(QStringLiteral("karstwell-prompt-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(running.listen());
    // Connected directly, as a plain connection would be: the program must not ask inside the
    // socket's read handler.
    QObject::connect(&running, &SingleInstance::messageReceived, &running, &AppDelegate::handleInstanceMessage);
    bool senderDone = false;
    // The answer comes long after the sender has gone; the program must still be whole.
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts << request;
        spinUntil([&] { return senderDone; });
        spinFor(300); // the sender's connection is gone meanwhile
        return KwAlert::firstButton;
    });
    std::thread sender([&] {
        SingleInstance other(QStringLiteral("karstwell-prompt-%1").arg(QCoreApplication::applicationPid()));
        other.sendToRunning("karstwell://switch/php/8.2", 2000ms);
        senderDone = true;
    });
    const bool asked = spinUntil([&] { return !alerts.isEmpty(); });
    sender.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(alerts.first().subtitle.contains(QStringLiteral("karstwell://switch/php/8.2")));
    EXPECT_TRUE(spinUntil([&] { return switches == QStringList{QStringLiteral("8.2")}; }));
    EXPECT_TRUE(container->preferences->isEnabled(PreferenceName::allowProtocolForIntegrations));
    EXPECT_TRUE(AppDelegate::didPromptForIntegrations());
}

TEST_F(UrlCommands, AcceptingTurnsThePreferenceOnAndRunsTheCommand)
{
    allow(false);
    alertAnswers = {KwAlert::firstButton};
    send(QStringLiteral("karstwell://switch/php/8.4"));
    spinUntil([this] { return !switches.isEmpty(); }, 60000);
    EXPECT_EQ(switches, QStringList{QStringLiteral("8.4")});
    EXPECT_TRUE(container->preferences->isEnabled(PreferenceName::allowProtocolForIntegrations));
}

TEST_F(UrlCommands, BeforeReadyOnlyTheLastUrlIsKeptAndOnlyTheFirstOfAListIsActedOn)
{
    allow(true);
    for (const char* url : {"karstwell://switch/php/8.2", "karstwell://phpinfo", "karstwell://switch/php/8.4"})
        AppDelegate::deferOrHandle({QUrl(QString::fromLatin1(url))});
    EXPECT_EQ(App::shared().deferredURL, QUrl(QStringLiteral("karstwell://switch/php/8.4")));

    AppDelegate::handleInterApp({QUrl(QStringLiteral("karstwell://switch/php/8.2")),
                                 QUrl(QStringLiteral("karstwell://switch/php/8.4"))});
    spinUntil([&] { return !switches.isEmpty(); });
    EXPECT_EQ(switches, QStringList{QStringLiteral("8.2")});
}

#ifdef KW_PROGRAM_PATH
TEST_F(UrlCommands, ASecondStartHandsItsUrlToTheRunningProgramOverTheUsersSocket)
{
    allow(true);
    App::hasFinishedBooting = true;
    SingleInstance running(SingleInstance::defaultName());
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, &running, [&](const QByteArray& message) {
        received << QString::fromUtf8(message);
        // What the program does with a message: one well-formed karstwell: URL, or nothing.
        const QUrl url(QString::fromUtf8(message));
        if (url.scheme() == QStringLiteral("karstwell"))
            AppDelegate::handleInstanceMessage(message);
    });

    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment()); // the same user and home
    second.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("karstwell://switch/php/8.2")});
    ASSERT_TRUE(second.waitForStarted(10000));
    const QDeadlineTimer deadline(20000);
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired())
        spinFor(20);
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    spinUntil([&] { return !switches.isEmpty(); });
    const QByteArray errors = second.readAllStandardError();
    EXPECT_EQ(second.exitCode(), 0) << errors.constData();
    EXPECT_TRUE(second.readAllStandardOutput().contains("already running"));
    // Its reads ahead start before its application: Qt still takes the start's own thread for the main one.
    EXPECT_FALSE(errors.contains("was not created in the main() thread")) << errors.constData();
    EXPECT_EQ(received, QStringList{QStringLiteral("karstwell://switch/php/8.2")});
    EXPECT_EQ(switches, QStringList{QStringLiteral("8.2")});
}
#endif

TEST(InstanceMessages, OnlyOneWellFormedKarstwellUrlIsAccepted)
{
    SingleInstance running(QStringLiteral("karstwell-test-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(running.listen());
    QList<QByteArray> received;
    QObject::connect(&running, &SingleInstance::messageReceived, &running,
                     [&](const QByteArray& message) { received << message; });
    // The client blocks while it waits, so the server side runs between the sends.
    std::thread sender([&] {
        SingleInstance inThread(QStringLiteral("karstwell-test-%1").arg(QCoreApplication::applicationPid()));
        inThread.sendToRunning("karstwell://phpinfo");
        inThread.sendToRunning(QByteArray(SingleInstance::maximumMessageSize + 10, 'x'));
    });
    spinUntil([&] { return !received.isEmpty(); }, 30000);
    sender.join();
    spinFor(50);
    EXPECT_EQ(received, QList<QByteArray>{"karstwell://phpinfo"});
}

TEST_F(UrlCommands, AMessageFromAnotherStartMustBeExactlyOneKarstwellUrl)
{
    allow(true);
    App::hasFinishedBooting = true;
    for (const char* message : {"http://example.com/switch/php/8.2", "karstwell://switch/php/8.2\nkarstwell://phpinfo",
                                "karstwell://switch/php/8.2 karstwell://phpinfo", "not a url", ""})
        AppDelegate::handleInstanceMessage(message);
    spinFor(10);
    EXPECT_TRUE(switches.isEmpty());
    AppDelegate::handleInstanceMessage("karstwell://switch/php/8.2");
    EXPECT_TRUE(spinUntil([&] { return switches == QStringList{QStringLiteral("8.2")}; }));
}
