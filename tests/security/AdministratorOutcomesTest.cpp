// What the user and the log are told about a root step: every outcome of the Linux road has its
// own text in every language, the start-up alert and the wizard say what happened (not a key, not
// "the fix ran"), both windows show the whole line, every account name the system holds reaches
// root as one word, and on the default demo machine nothing reaches the computer's pkexec.
#include "../app/StartupFixture.h"

#include "app/StartupAlertView.h"
#include "app/StartupAlertViewModel.h"
#include "app/StartupAlertWindowController.h"
#include "core/AlertableError.h"
#include "core/files/Paths.h"
#include "core/process/AppleScript.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/settings/Localization.h"
#include "homebrew/Actions.h"
#include "homebrew/BrewPermissionFixer.h"
#include "homebrew/OnboardingCommands.h"
#include "core/process/ShellQuote.h"
#include "platform/AdministratorRoad.h"
#include "support/InMemoryMachine.h"
#include "support/ScopedRunPolicy.h"
#include "ui/PrivilegedCommandApproval.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "ui/StartupOutputView.h"
#include "ui/controls/CommandLineView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

using namespace kwtest;
using Kind = AdminPrivilegeError::Kind;
using Reason = PrivilegedCommandReason;

namespace {

struct Approving : PrivilegedCommandApprovalPresenting
{
    QStringList shown;
    QCoro::Task<bool> present(Reason, QString line) override
    {
        shown << line;
        co_return true;
    }
};

// A stand-in for pkexec with the given body; it notes its arguments.
struct StandIn
{
    QTemporaryDir dir;
    QString program() const { return dir.filePath(QStringLiteral("pkexec")); }
    QString record() const { return dir.filePath(QStringLiteral("arguments")); }
    void write(const QByteArray& body) const
    {
        QFile file(program());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record()) + "'\n" + body + "\n");
        file.close();
        ::chmod(QFile::encodeName(program()).constData(), 0755);
        QFile::remove(record());
    }
    QStringList arguments() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
};

std::optional<AdminPrivilegeError> failureOf(PrivilegedCommandRunner& runner, const QString& line)
{
    try {
        runTask(runner.run(line, Reason::valetTrust));
    } catch (const AdminPrivilegeError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Each way the Linux road can end is told apart: the refusal, no agent or no authorisation, a
// missing program, and a failure with its status, also a status of 126 or 127 that the line
// itself returned. Every language file has a text of its own for each.
TEST(AdministratorOutcomes, EachEndOfTheLinuxRoadHasItsOwnTextInEveryLanguageAndInTheLog)
{
    StandIn pkexec;
    struct Case
    {
        const char* what;
        QByteArray body; // the stand-in's; "$@" is what pkexec would run as root
        QString line;
        std::optional<Kind> kind;
        std::optional<int> status;
        const char* logged;
    } cases[] = {
        {"the authentication dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
         "true", Kind::userDenied, std::nullopt, "dismissed"},
        {"not authorised", "echo 'Error executing command as another user: Not authorized' >&2; exit 127", "true",
         Kind::notAuthorised, std::nullopt, "did not authorise"},
        {"no authentication agent",
         "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", "true",
         Kind::notAuthorised, std::nullopt, "no authentication agent"},
        {"no polkit authority", "echo 'Error getting authority: Could not connect' >&2; exit 127", "true",
         Kind::notAuthorised, std::nullopt, "no authentication agent"},
        {"the program to start missing", "echo 'Cannot run program /usr/bin/env: No such file or directory' >&2; exit 127",
         "true", Kind::programMissing, std::nullopt, "missing"},
        {"the line's own status 127", "exec \"$@\"", "exit 127", Kind::failedWithStatus, 127, "ended with status 127"},
        {"the line's own status 126", "exec \"$@\"", "exit 126", Kind::failedWithStatus, 126, "ended with status 126"},
        {"the line failing", "exec \"$@\"", "exit 3", Kind::failedWithStatus, 3, "ended with status 3"},
        {"the line succeeding", "exec \"$@\"", "true", std::nullopt, std::nullopt, "ended successfully"},
    };
    platform::setAdministratorProgramForTesting(pkexec.program());
    Log::shared().setVerbosity(Log::Verbosity::info);
    for (const Case& c : cases) {
        pkexec.write(c.body);
        Log::Capture log;
        RealPrivilegedCommandRunner runner(nullptr, std::make_shared<Approving>(), RealPrivilegedCommandRunner::Road::pkexec);
        const auto failure = failureOf(runner, c.line);
        ASSERT_EQ(failure.has_value(), c.kind.has_value()) << c.what;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.what << "\n"
                                                                 << log.lines().join('\n').toStdString();
        if (!failure)
            continue;
        EXPECT_EQ(failure->kind, *c.kind) << c.what;
        EXPECT_EQ(failure->status, c.status) << c.what;
        if (c.status) {
            EXPECT_TRUE(failure->descriptionText().contains(QString::number(*c.status))) << c.what;
        }
    }
    // pkexec itself not installed.
    platform::setAdministratorProgramForTesting(pkexec.dir.filePath(QStringLiteral("absent")));
    RealPrivilegedCommandRunner runner(nullptr, std::make_shared<Approving>(), RealPrivilegedCommandRunner::Road::pkexec);
    EXPECT_EQ(failureOf(runner, QStringLiteral("true"))->kind, Kind::programMissing);

    // Every language the program ships says each outcome in its own words.
    const QList<Kind> kinds{Kind::userDenied, Kind::notAuthorised, Kind::programMissing, Kind::failedWithStatus,
                            Kind::applescriptNilError};
    for (const QString& language : Localization::availableLanguages()) {
        QSet<QString> texts;
        for (Kind kind : kinds) {
            const QString stem = AdminPrivilegeError(kind).getErrorMessageKey();
            for (const char* part : {".title", ".description"}) {
                const QString key = stem + QLatin1String(part);
                const QString text = localizedIn(key, language);
                EXPECT_NE(text, key) << language.toStdString() << " has no " << key.toStdString();
                EXPECT_FALSE(texts.contains(text)) << language.toStdString() << ": " << key.toStdString() << " says what another outcome says";
                texts << text;
            }
        }
        EXPECT_TRUE(localizedIn(AdminPrivilegeError(Kind::failedWithStatus).getErrorMessageKey() + ".description", language)
                        .contains(QStringLiteral("%1")))
            << language.toStdString();
        EXPECT_NE(localizedIn(QStringLiteral("startup.fix.did_not_complete"), language), QStringLiteral("startup.fix.did_not_complete"));
        for (const char* note : {"privileged.note.pkexec", "privileged.note.administrator_double", "privileged.note.interface_test"})
            EXPECT_NE(localizedIn(QString::fromLatin1(note), language), QString::fromLatin1(note)) << language.toStdString();
    }
}

namespace {

class StartupTexts : public StartupFixture
{
protected:
    StartupTexts() { StartupAlertViewModel::completionDelay = 10ms; }
    ~StartupTexts() override { StartupAlertViewModel::completionDelay = 3000ms; }
};

QCoro::Task<> rootRepair(Container* container, ShellOutputHandler output)
{
    const QString said = co_await PrivilegedCommandRunner::runIn(container, QStringLiteral("true"), Reason::valetTrust);
    output(said, ShellStream::stdOut);
}

EnvironmentCheck rootCheck(const QString& fixDescription)
{
    EnvironmentCheck check;
    check.name = QStringLiteral("a root repair");
    check.titleText = QStringLiteral("Valet is not trusted");
    check.subtitleText = QStringLiteral("Its sudoers entries are missing.");
    check.buttonText = QStringLiteral("OK");
    check.command = [](Container*) -> QCoro::Task<CheckResult> { co_return CheckResult(true); };
    check.fixCommand = [](Container* c, ShellOutputHandler output) { return rootRepair(c, std::move(output)); };
    check.fixDescription = fixDescription;
    return check;
}

StartupAlertWindowController* openAlert()
{
    return StartupAlertWindowController::current();
}

template <typename T>
T* inAlert(const char* name)
{
    StartupAlertWindowController* controller = openAlert();
    return controller && controller->window() ? controller->window()->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Whether a widget showing a line shows all of it, for the user to select: as tall as the text
// needs at its width, and no word wider than it.
bool showsWholeLine(QWidget* widget, const QString& line)
{
    if (auto* view = qobject_cast<QTextEdit*>(widget)) {
        const QTextDocument* document = view->document();
        return view->toPlainText().endsWith(line) && document->size().height() <= view->viewport()->height() + 1 &&
               document->idealWidth() <= view->viewport()->width() + 1 &&
               view->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        int widest = 0;
        for (const QString& word : label->text().split(QLatin1Char(' ')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
        return label->text().endsWith(line) && label->height() >= label->heightForWidth(label->width()) &&
               widest <= label->contentsRect().width();
    }
    return false;
}

} // namespace

// A repair refused after the approval (no agent to ask for the password): the alert says so in
// words, not with a key, and does not claim the fix ran.
TEST_F(StartupTexts, ARootRepairThatDidNotRunIsToldInWordsAndNotAsARepairThatRan)
{
    StandIn pkexec;
    pkexec.write("echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127");
    platform::setAdministratorProgramForTesting(pkexec.program());
    container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(
        container.get(), std::make_shared<Approving>(), RealPrivilegedCommandRunner::Road::pkexec);
    const QString console = [&] {
        QString text;
        QTimer::singleShot(0, [&] {
            inAlert<QPushButton>("fixAutomaticallyButton")->click();
            spinUntil([] { return openAlert()->viewModel->state() == StartupAlertViewModel::State::failed; });
            for (const OutputLine& line : openAlert()->viewModel->outputLines())
                text += line.text;
            text += QStringLiteral("\n[status] ") + inAlert<QLabel>("statusLabel")->text();
            inAlert<QPushButton>("retryButton")->click();
        });
        runTask(StartupAlertWindowController::presentAlert(rootCheck(QStringLiteral("true"))));
        return text;
    }();
    EXPECT_TRUE(console.contains(AdminPrivilegeError(Kind::notAuthorised).titleText())) << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("alert.errors."))) << console.toStdString();
    EXPECT_FALSE(console.contains(localized(QStringLiteral("startup.fix.not_resolved")))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("[status] ") + localized(QStringLiteral("startup.fix.did_not_complete"))))
        << console.toStdString();
}

// The root line the start-up alert is about to run, and the one the approval window shows, are
// readable whole: wrapped where a quoted path is longer than the window, nothing cut off.
TEST_F(StartupTexts, BothWindowsShowTheWholeRootLine)
{
    const QString line = QStringLiteral(
        "export HOME='/Users/jane.doe-with-a-long-name' && export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' "
        "&& '/Users/jane.doe-with-a-long-name/.composer/vendor/laravel/valet/valet-with-a-much-longer-path/valet' trust");
    bool alertShown = false;
    QTimer::singleShot(0, [&] {
        QWidget* command = inAlert<QWidget>("fixCommandLabel");
        ASSERT_NE(command, nullptr);
        alertShown = true;
        EXPECT_TRUE(showsWholeLine(command, line)) << "the start-up alert cuts the line off";
        inAlert<QPushButton>("fixManuallyButton")->click();
    });
    runTask(StartupAlertWindowController::presentAlert(rootCheck(line)));
    EXPECT_TRUE(alertShown);

    for (ApprovalRoad road : {ApprovalRoad::pkexec, ApprovalRoad::administratorDouble}) {
        auto controller = PrivilegedCommandAlertWindowController::create(Reason::valetTrust, line, road);
        QWidget* window = controller->window();
        QTimer::singleShot(0, window, [&] {
            EXPECT_TRUE(showsWholeLine(window->findChild<QWidget*>(QStringLiteral("PrivilegedCommandText")), line))
                << "the approval window cuts the line off";
            window->findChild<QPushButton*>(QStringLiteral("PrivilegedCommandDenyButton"))->click();
        });
        EXPECT_FALSE(runTask(controller->showModal(nullptr)));
    }
}

// The approval says what approving does on the road the line takes: only the described machine's
// road speaks of a double, only pkexec's of a password and root.
TEST(ApprovalTexts, TheApprovalSaysWhatApprovingDoesOnEachRoad)
{
    auto noteOf = [](ApprovalRoad road) {
        auto controller = PrivilegedCommandAlertWindowController::create(Reason::valetTrust, QStringLiteral("true"), road);
        return controller->window()->findChild<QLabel*>(QStringLiteral("PrivilegedCommandNote"))->text();
    };
    const QString pkexec = noteOf(ApprovalRoad::pkexec);
    const QString described = noteOf(ApprovalRoad::administratorDouble);
    const QString interfaceTest = noteOf(ApprovalRoad::interfaceTest);
    EXPECT_TRUE(pkexec.contains(QStringLiteral("polkit")) && pkexec.contains(QStringLiteral("as root")));
    EXPECT_FALSE(pkexec.contains(QStringLiteral("test")));
    EXPECT_TRUE(described.contains(QStringLiteral("administrator double")));
    EXPECT_FALSE(described.contains(QStringLiteral("password")));
    EXPECT_TRUE(interfaceTest.contains(QStringLiteral("interface test")));
    EXPECT_FALSE(pkexec.contains(QStringLiteral("macOS")) || described.contains(QStringLiteral("macOS")));
}

// --- Account names --------------------------------------------------------------------------

namespace {

const char* const childName = "KW_ACCOUNT_NAME_CHILD";

} // namespace

// Run as a child of the test below, in a mount namespace whose user database names this uid as
// the parent chose: the name reaches root as one word on both roads and the ownership repairs are
// built, or the step stops before anything is asked when there is no name.
TEST(AccountNameChild, HandsTheNameToRoot)
{
    if (!qEnvironmentVariableIsSet(childName))
        GTEST_SKIP() << "only as a child of AccountNames";
    const QString name = qEnvironmentVariable(childName);
    if (qEnvironmentVariableIsSet("KW_ACCOUNT_UID"))
        PrivilegedCommandRunner::setOwnerForTesting(uid_t(qEnvironmentVariableIntValue("KW_ACCOUNT_UID")));
    StandIn pkexec;
    pkexec.write("exit 0");
    platform::setAdministratorProgramForTesting(pkexec.program());
    auto asked = std::make_shared<Approving>();
    RealPrivilegedCommandRunner onLinux(nullptr, asked, RealPrivilegedCommandRunner::Road::pkexec);
    const kwtest::ScopedRunPolicy policy([](platform::RunPolicy& rules) { rules.runsAdministratorScripts = true; });
    QTemporaryDir dir;
    const QString interpreter = dir.filePath(QStringLiteral("osascript"));
    QFile script(interpreter);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s' \"$2\" > '" + QFile::encodeName(dir.filePath(QStringLiteral("source"))) + "'\n");
    script.close();
    ::chmod(QFile::encodeName(interpreter).constData(), 0755);
    AppleScript::setInterpreterForTesting(interpreter);
    RealPrivilegedCommandRunner mac(nullptr, asked, RealPrivilegedCommandRunner::Road::osascript);

    QString said;
    for (PrivilegedCommandRunner* runner : {static_cast<PrivilegedCommandRunner*>(&onLinux), static_cast<PrivilegedCommandRunner*>(&mac)}) {
        try {
            runTask(runner->run(QStringLiteral("true"), Reason::valetTrust));
            said += QStringLiteral("ran;");
        } catch (const PrivilegedLineRefused& refused) {
            said += QStringLiteral("refused: ") + refused.message() + QLatin1Char(';');
        } catch (const std::exception& e) {
            said += QStringLiteral("failed: ") + QString::fromUtf8(e.what()) + QLatin1Char(';');
        }
    }
    const QStringList arguments = pkexec.arguments();
    QFile source(dir.filePath(QStringLiteral("source")));
    const QString appleScript = source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
    InMemoryMachine machine;
    machine.container->phpEnvs = std::make_shared<PhpEnvironments>(machine.container.get());
    QString repairs;
    try {
        (void)Actions(machine.container.get()).fixHomebrewPermissionsScript();
        repairs = QStringLiteral("built");
    } catch (const std::exception& e) {
        repairs = QString::fromUtf8(e.what());
    }
    std::printf("RESULT %s\nUSER %s\nSUDO %s\nSCRIPT %s\nASKED %lld\nREPAIRS %s\n", qPrintable(said),
                qPrintable(arguments.value(1)), qPrintable(arguments.value(2)), qPrintable(appleScript),
                static_cast<long long>(asked->shown.size()), qPrintable(repairs));
}

TEST(AccountNames, EveryNameTheSystemHoldsForTheUserReachesRootAsOneWord)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "a user database of the test's own needs root (a private mount)";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no private mount namespaces here";
    QTemporaryDir dir;
    int children = 0;
    const auto runChild = [&](const QString& name, bool listed, std::optional<uid_t> uid = std::nullopt) {
        const QString passwd = dir.filePath(QStringLiteral("passwd"));
        QFile file(passwd);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (listed)
            file.write(name.toUtf8() + ":x:0:0::/root:/bin/sh\n");
        file.write("nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n");
        file.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childName), name);
        if (uid)
            environment.insert(QStringLiteral("KW_ACCOUNT_UID"), QString::number(*uid));
        child.setProcessEnvironment(environment);
        // A copy of the whole of /etc stands in for it, with the test's user database: a bind
        // mount over the file alone would be undone by a test beside this one that adds an account
        // (useradd puts a new file in the old one's place). The lock files such a test makes and
        // removes may vanish while /etc is copied: the copy goes on without them.
        const QString etc = dir.filePath(QStringLiteral("etc-%1").arg(++children));
        child.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("cp -a /etc \"$3\" 2>/dev/null; cp \"$1\" \"$3/passwd\" && mount --bind \"$3\" /etc"
                                             " && exec \"$2\" --gtest_filter=AccountNameChild.*"),
                              QStringLiteral("sh"), passwd, QCoreApplication::applicationFilePath(), etc});
        EXPECT_TRUE(child.waitForFinished(60000));
        QHash<QString, QString> result;
        for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            for (const char* field : {"RESULT ", "USER ", "SUDO ", "SCRIPT ", "ASKED ", "REPAIRS "})
                if (line.startsWith(QLatin1String(field)))
                    result.insert(QString::fromLatin1(field).trimmed(), line.mid(int(qstrlen(field))));
        return result;
    };
    for (const QString& name : {QStringLiteral("John.Doe"), QStringLiteral("jane@corp"), QStringLiteral("Zoë"),
                                QStringLiteral("o'brien"), QStringLiteral("a b"), QStringLiteral("x=y")}) {
        const auto result = runChild(name, true);
        EXPECT_EQ(result.value(QStringLiteral("RESULT")), QStringLiteral("ran;ran;")) << name.toStdString();
        EXPECT_EQ(result.value(QStringLiteral("USER")), QStringLiteral("USER=") + name) << name.toStdString();
        EXPECT_EQ(result.value(QStringLiteral("SUDO")), QStringLiteral("SUDO_USER=") + name) << name.toStdString();
        EXPECT_TRUE(result.value(QStringLiteral("SCRIPT")).startsWith(
            QStringLiteral("do shell script \"export USER=") + AppleScript::escape(shellQuote(name)) + QStringLiteral(" && ")))
            << name.toStdString() << ": " << result.value(QStringLiteral("SCRIPT")).toStdString();
        EXPECT_EQ(result.value(QStringLiteral("REPAIRS")), QStringLiteral("built")) << name.toStdString();
    }
    // No name for the account (uid 4242 is in no user database here): the step stops, saying why,
    // before anyone is asked.
    const auto unnamed = runChild(QStringLiteral("ghost"), false, 4242);
    EXPECT_TRUE(unnamed.value(QStringLiteral("RESULT")).contains(QStringLiteral("has no name for your account (uid 4242)")))
        << unnamed.value(QStringLiteral("RESULT")).toStdString();
    EXPECT_EQ(unnamed.value(QStringLiteral("ASKED")), QStringLiteral("0"));
    EXPECT_EQ(unnamed.value(QStringLiteral("USER")), QString());
}

// --- The default demo machine ---------------------------------------------------------------

// The container as the program binds it, on the demo machine a computer without Homebrew gets
// (no configuration named), under the program's own administrator rule: the approved root steps
// go to the demo's administrator double and the computer's pkexec is never started.
TEST(DefaultDemoMachine, RootStepsNeverReachTheComputersPkexec)
{
    StandIn pkexec;
    pkexec.write("exit 0");
    platform::setAdministratorProgramForTesting(pkexec.program());
    const kwtest::ScopedRunPolicy policy([](platform::RunPolicy& rules) { rules.runsAdministratorScripts = true; });
    auto container = std::make_shared<Container>();
    container->bind(false, false);
    App::ScopedContainer scoped(container);
    TestableConfigurationLoader::load(TestableConfigurationLoader::demoMachine,
                                      TestableConfigurationLoader::Answers::deferred, *container);
    // The user approves whatever approval window opens.
    QTimer approver;
    int approvals = 0;
    QObject::connect(&approver, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("PrivilegedCommandApprovalWindow") && window->isVisible()) {
                ++approvals;
                window->findChild<QPushButton*>(QStringLiteral("PrivilegedCommandApproveButton"))->click();
            }
    });
    approver.start(10);
    EXPECT_NO_THROW(runTask(Actions(container.get()).fixHomebrewPermissions()));
    const QString trust = OnboardingCommands::valetAsAdministrator(container->paths->binPath() + QStringLiteral("/valet"),
                                                                   {QStringLiteral("trust")}, container->paths->homePath(),
                                                                   container->paths->binPath());
    EXPECT_NO_THROW(runTask(PrivilegedCommandRunner::runIn(container.get(), trust, Reason::valetTrust)));
    approver.stop();
    EXPECT_EQ(approvals, 2);
    EXPECT_FALSE(QFile::exists(pkexec.record())) << pkexec.arguments().join('\n').toStdString();
    EXPECT_TRUE(container->shell->sync(QStringLiteral("cat /private/etc/sudoers.d/valet")).out.contains(QStringLiteral("VALET")));
}
