// What the program itself gives the layers below it, seen on the running program.
#include "RunningProgram.h"

#include "app/CrashReporter.h"
#include "core/Container.h"
#include "core/process/RunBlocking.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "core/settings/Preferences.h"
#include "menu/AppMenu.h"
#include "menu/MainMenu.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "platform/CrashHandler.h"
#include "platform/Notifications.h"
#include "platform/Terminal.h"
#include "support/RunTask.h"
#include "valet/Valet.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <sys/stat.h>

using acceptance::RunningProgram;

TEST(ProgramWiring, ANewerValetRebuildsTheStatusMenu)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    const int before = MainMenu::shared().rebuildCount();
    Q_EMIT program.container->valet->menuRebuildRequested();
    EXPECT_TRUE(kwtest::spinUntil([&] { return MainMenu::shared().rebuildCount() > before; }));
}

// Started as main() starts it, the program runs on the demo machine it read ahead: every tool of it
// answers from memory, and an answer the start never asked for is read when its line first runs.
TEST(ProgramWiring, TheDemoMachineAnswersFromMemoryAndReadsALaterAnswerWhenAsked)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    EXPECT_TRUE(answersFromMemory(program.container.get()));
    const QString line = QStringLiteral("'/opt/homebrew/bin/brew' 'unlink' 'php@8.1'");
    const auto described =
        TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine).shellOutput.value(line);
    ASSERT_FALSE(described.items.isEmpty());
    EXPECT_EQ(program.shell->sync(line), described.output(true));
}

// The start made the crash handler's folder, private to the user, and found no report of an earlier run.
TEST(ProgramWiring, TheStartKeepsCrashReportsInAFolderOnlyTheUserCanRead)
{
    RunningProgram::shared().settle();
    const QString folder = CrashReporter::folder();
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << qPrintable(folder);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(CrashHandler::pendingReports(folder).isEmpty());
}

TEST(ProgramWiring, TheWizardSeesTheApplicationMenusItems)
{
    RunningProgram::shared().settle();
    QMenu* bar = AppMenu::mainMenu();
    ASSERT_TRUE(bar);
    const QList<QAction*> items = OnboardingWizardWindowController::mainMenuItems()();
    EXPECT_EQ(items, bar->actions());
    EXPECT_EQ(items.size(), 5);
}

TEST(ProgramWiring, WithoutANotificationServiceNotificationsGoToTheTray)
{
    RunningProgram::shared().settle();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        GTEST_SKIP() << "this desktop has a notification service; a real notification is not sent from a test";
    QStringList errors;
    platform::DesktopNotificationCenter().post({QStringLiteral("id"), QStringLiteral("Title"), QStringLiteral("Body")},
                                               [&](const QString& error) { errors << error; });
    kwtest::spinFor(20);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
}

TEST(ProgramWiring, TheIconSettingChoosesThePictureWhileTheVersionIsHidden)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    Preferences& preferences = *program.container->preferences;
    const QVariant dynamic = preferences.cached(PreferenceName::shouldDisplayDynamicIcon);
    const QVariant type = preferences.cached(PreferenceName::iconTypeToDisplay);
    preferences.set(PreferenceName::shouldDisplayDynamicIcon, false, false);
    QList<QImage> pictures;
    for (const char* name : {"php", "elephant", "none"}) {
        preferences.set(PreferenceName::iconTypeToDisplay, QString::fromLatin1(name), false);
        MainMenu::shared().refreshIcon();
        EXPECT_EQ(MainMenu::shared().iconType(), QString::fromLatin1(name));
        EXPECT_TRUE(MainMenu::shared().iconText().isEmpty());
        pictures << MainMenu::shared().iconImage();
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the PHP logo and the elephant look the same";
    EXPECT_NE(pictures[0], pictures[2]);
    EXPECT_NE(pictures[1], pictures[2]);
    preferences.set(PreferenceName::shouldDisplayDynamicIcon, dynamic, false);
    preferences.set(PreferenceName::iconTypeToDisplay, type, false);
    MainMenu::shared().refreshIcon();
    EXPECT_FALSE(MainMenu::shared().iconText().isEmpty());
}

TEST(TerminalChoice, TheUsersTerminalStartsInTheFolderWhichIsNoArgument)
{
    const QByteArray saved = qgetenv("TERMINAL");
    qputenv("TERMINAL", "sh");
    const platform::TerminalStart start = platform::terminalFor(QStringLiteral("/srv/sites/my app/"));
    EXPECT_TRUE(start.program.endsWith(QStringLiteral("/sh"))) << qPrintable(start.program);
    EXPECT_EQ(start.workingDirectory, QStringLiteral("/srv/sites/my app"));
    EXPECT_TRUE(start.arguments.isEmpty());
    // A value that is a whole command line is not run through a shell: the next choice is taken.
    qputenv("TERMINAL", "sh -c 'touch /tmp/x'");
    EXPECT_FALSE(platform::terminalFor(QStringLiteral("/srv")).program.endsWith(QStringLiteral("/sh")));
    if (saved.isNull())
        qunsetenv("TERMINAL");
    else
        qputenv("TERMINAL", saved);
}
