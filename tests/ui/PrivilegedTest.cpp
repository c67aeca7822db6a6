/*
 * Follows a command line that needs administrator rights: it is checked, shown for approval and
 * then given to a shell double or to pkexec, or refused. Runners are driven through run, a
 * coroutine that runTask waits for. Failures arrive as exceptions: AdminPrivilegeError carries a
 * kind, while PrivilegedLineRefused stops a line before the approval is asked. An Answer object
 * replaces the approval window and records what it was shown; the last two tests drive the real
 * window with clicks queued on a timer.
 */
#include "core/AlertableError.h"
#include "support/RunTask.h"
#include "ui/PrivilegedCommandApproval.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "ui/controls/CommandLineView.h"
#include "core/Container.h"
#include "core/process/RealShell.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "platform/AdministratorRoad.h"
#include "support/InMemoryMachine.h"

#include <QProcess>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Reason = PrivilegedCommandReason;
using Kind = AdminPrivilegeError::Kind;

namespace {

// Gives the kind of the failure, or nullopt when the line ran; the output is dropped. Only
// AdminPrivilegeError is turned into a value, so an exception outside that type goes on to the
// test. The reason is fixed because these checks do not depend on it.
std::optional<Kind> failureOf(PrivilegedCommandRunner& runner, const QString& line)
{
    try {
        kwtest::runTask(runner.run(line, Reason::onboardingValetTemporarySudoersInstall));
    } catch (const AdminPrivilegeError& error) {
        return error.kind;
    }
    return std::nullopt;
}

// Replies at once with the answer it was built with and keeps each question in order, so a test
// can tell what was asked and whether anything was asked at all.
class Answer : public PrivilegedCommandApprovalPresenting
{
public:
    explicit Answer(bool approve) : approve(approve) {}
    // Both arguments come by value, so the coroutine holds its own copies and does not depend on
    // the caller's.
    QCoro::Task<bool> present(Reason reason, QString line) override
    {
        reasons << reason;
        lines << line;
        co_return approve;
    }
    bool approve;
    QList<Reason> reasons;
    QStringList lines;
};

// Finds the button by its object name, which must match exactly; for an unknown name findChild
// gives null.
QPushButton* button(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

TEST(PrivilegedRunners, DisabledRefusesEverythingAndTheRealOneNeverElevatesInATestRun)
{
    DisabledPrivilegedCommandRunner disabled;
    for (const QString& line : {QStringLiteral("true"), QStringLiteral("/usr/bin/true --x")})
        EXPECT_EQ(failureOf(disabled, line), Kind::userDenied);
    // No container (so no shell double) and nothing to answer the approval: refused at once.
    RealPrivilegedCommandRunner real;
    EXPECT_EQ(real.road(), RealPrivilegedCommandRunner::Road::scripted);
    // Not userDenied: that kind is for an approval that said no, and here there was none to ask.
    EXPECT_EQ(failureOf(real, "echo hi"), Kind::applescriptNilError);
}

TEST(PrivilegedRunners, TheInterfaceTestRunnerAnswersTheFixedOutputOrThrowsOnDenial)
{
    auto yes = std::make_shared<Answer>(true);
    UITestPrivilegedCommandRunner approving(yes, "approved!");
    // The line is not run. The fixed text comes back whatever the command would have printed.
    EXPECT_EQ(kwtest::runTask(approving.run("rm -rf '/nonexistent/x'", Reason::onboardingValetTemporarySudoersCleanup)),
              "approved!");
    EXPECT_EQ(yes->reasons, QList<Reason>{Reason::onboardingValetTemporarySudoersCleanup});
    EXPECT_EQ(yes->lines, QStringList{"rm -rf '/nonexistent/x'"});
    UITestPrivilegedCommandRunner denying(std::make_shared<Answer>(false), "approved!");
    EXPECT_EQ(failureOf(denying, "true"), Kind::userDenied);
    // A line whose effect cannot be known before it runs never reaches the approval.
    auto asked = std::make_shared<Answer>(true);
    UITestPrivilegedCommandRunner guarded(asked, "x");
    EXPECT_THROW(kwtest::runTask(guarded.run("rm -rf \"$HOME\"", Reason::valetTrust)), PrivilegedLineRefused);
    EXPECT_TRUE(asked->lines.isEmpty());
}

TEST(PrivilegedRunners, UnderATestConfigurationTheApprovedLineGoesToTheShellDouble)
{
    kwtest::InMemoryMachine machine;
    const QString line = "'/opt/homebrew/bin/valet' trust";
    // The double answers to this exact text, so a line changed on its way from approval to shell
    // would not find its output.
    machine.shell->setExpectation(line, BatchFakeShellOutput::instant("Trusted\n"));
    auto yes = std::make_shared<Answer>(true);
    RealPrivilegedCommandRunner runner(machine.container.get(), yes);
    // The line break at the end of the double's output is taken off.
    EXPECT_EQ(kwtest::runTask(runner.run(line, Reason::valetTrust)), "Trusted");
    EXPECT_EQ(yes->lines, QStringList{line}); // the approval showed the exact line
    // Refused: nothing reaches the double.
    RealPrivilegedCommandRunner refusing(machine.container.get(), std::make_shared<Answer>(false));
    // The double still has its answer for this line, so a run that went past the approval would
    // return Trusted and no failure.
    EXPECT_EQ(failureOf(refusing, line), Kind::userDenied);
    // The container's real shell is never used for a line meant for root.
    machine.container->shell = std::make_shared<RealShell>(QStringLiteral("/usr/bin"), QStringLiteral("/bin/sh"));
    RealPrivilegedCommandRunner real(machine.container.get(), std::make_shared<Answer>(true));
    // Approved, and a command that any shell would run with success: no failure here would mean
    // the container's shell had been used.
    EXPECT_EQ(failureOf(real, "true"), Kind::applescriptNilError);
}

TEST(PrivilegedRunners, OnLinuxTheApprovedLineGoesToPkexecAsOneShellScript)
{
    QTemporaryDir dir;
    const QString stand = dir.filePath("pkexec");
    const QString record = dir.filePath("args");
    // A stand-in that answers without starting the root shell: its status is pkexec's own.
    struct Case
    {
        // The status the script ends with, kept as bytes because it is pasted into the script's
        // text.
        QByteArray exit;
        // The failure expected for that status, or nullopt for success. 126 and 127 are the codes
        // pkexec uses for a dismissed and a refused authorisation; 1 stands for a plain failure.
        std::optional<Kind> kind;
    } cases[] = {{"0", std::nullopt}, {"126", Kind::userDenied}, {"127", Kind::notAuthorised}, {"1", Kind::failedWithStatus}};
    for (const Case& c : cases) {
        QFile file(stand);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Records one argument per line before it exits, so the arguments can be checked for the
        // failing statuses too. The record is overwritten in each round.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                   "'\necho out\nexit " + c.exit + "\n");
        // Closed before it is run: the buffered text has to reach the file, and Linux refuses to
        // execute one that is still open for writing.
        file.close();
        ::chmod(QFile::encodeName(stand).constData(), 0755);
        platform::setAdministratorProgramForTesting(stand);
        auto yes = std::make_shared<Answer>(true);
        // The road is named because a test run would otherwise choose the scripted one, and no
        // container is given as no shell double takes part.
        RealPrivilegedCommandRunner runner(nullptr, yes, RealPrivilegedCommandRunner::Road::pkexec);
        // Quotes, spaces and && are there to show that the line travels as one argument; a split
        // would put more lines into the record.
        const QString line = "'/usr/bin/true' && echo 'a b'";
        std::optional<Kind> kind;
        QString output;
        try {
            output = kwtest::runTask(runner.run(line, Reason::valetTrust));
        } catch (const AdminPrivilegeError& error) {
            kind = error.kind;
        }
        EXPECT_EQ(kind, c.kind) << c.exit.constData();
        EXPECT_EQ(yes->lines, QStringList{line}) << "the program's own window showed the exact line first";
        QFile args(record);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        // The user for Valet, then a root shell that says it started and runs the line exactly.
        const QString user = platform::accountName(::getuid());
        // pkexec starts its program with a reduced environment, so env sets the two user names
        // again. The line is the last argument and reaches the inner shell as $1, so the outer
        // script never has to quote it. The marker goes to the error stream and so stays out of
        // the output.
        EXPECT_EQ(QString::fromUtf8(args.readAll()),
                  "/usr/bin/env\nUSER=" + user + "\nSUDO_USER=" + user +
                      "\n/bin/sh\n-c\nprintf '%s\\n' 'karstwell: the root shell started' >&2 && exec /bin/sh -c \"$1\"\nsh\n" +
                      line + "\n");
        // After a failure run has thrown, and output still holds its initial empty value.
        if (!c.kind) {
            EXPECT_EQ(output, "out");
        }
    }
    // The next test asks for the installed program, so the path of this script must not stay set.
    platform::setAdministratorProgramForTesting(QString());
}

// The real pkexec, where this machine has it and a polkit authority answers: a dismissed or
// refused authentication is a denial, an authorised one runs the script.
TEST(PrivilegedRunners, TheRealPkexecRoadRunsOrIsRefusedByPolkit)
{
    if (platform::administratorProgram().isEmpty())
        GTEST_SKIP() << "pkexec is not installed";
    QProcess probe;
    probe.start(platform::administratorProgram(), {"--version"});
    // A program that cannot start, takes more than five seconds or reports an error skips the
    // test, so what follows judges only the authorisation.
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "pkexec does not run here";
    RealPrivilegedCommandRunner runner(nullptr, std::make_shared<Answer>(true),
                                       RealPrivilegedCommandRunner::Road::pkexec);
    QString output;
    std::optional<Kind> kind;
    try {
        output = kwtest::runTask(runner.run("echo pkexec-ran", Reason::valetTrust));
    } catch (const AdminPrivilegeError& error) {
        kind = error.kind;
    }
    // Without an authentication agent polkit refuses (no password is ever typed in a test run).
    if (!kind) {
        EXPECT_EQ(output, "pkexec-ran");
    } else {
        // Which of the two comes back depends on how polkit on this machine turns the request
        // down, so both are accepted.
        EXPECT_TRUE(*kind == Kind::userDenied || *kind == Kind::notAuthorised) << int(*kind);
    }
}

TEST(PrivilegedRunners, ProgramsThatOtherUsersCanChangeAreRefusedBeforeElevating)
{
    QTemporaryDir dir;
    const QString safeFolder = dir.path() + "/safe";
    const QString openFolder = dir.path() + "/open";
    QDir().mkpath(safeFolder);
    QDir().mkpath(openFolder);
    ::chmod(QFile::encodeName(safeFolder).constData(), 0755);
    ::chmod(QFile::encodeName(openFolder).constData(), 0777);
    // The mode is set by chmod after creation, because the process's umask does not apply to it; a
    // mode of 0777 really ends up as 0777.
    auto make = [](const QString& path, int mode) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    make(safeFolder + "/valet", 0755);
    make(safeFolder + "/writable", 0777);
    // The file's own mode is strict. What matters is the folder: whoever may write there can put
    // another file in its place.
    make(openFolder + "/valet", 0755);

    // The path is looked at, and the word trust after it adds no entry.
    EXPECT_TRUE(unsafePrivilegedTargets(safeFolder + "/valet trust").isEmpty());
    EXPECT_EQ(unsafePrivilegedTargets("'" + safeFolder + "/writable' --x").size(), 1);
    EXPECT_TRUE(unsafePrivilegedTargets("'" + safeFolder + "/writable' --x").first().contains(safeFolder + "/writable"));
    // The program behind && is found as well, and true in front of it is not reported, which
    // leaves one entry.
    EXPECT_EQ(unsafePrivilegedTargets("true && " + openFolder + "/valet trust").size(), 1);
    EXPECT_TRUE(unsafePrivilegedTargets("echo /no/such/file").isEmpty());

    auto yes = std::make_shared<Answer>(true);
    UITestPrivilegedCommandRunner runner(yes, "ran");
    // The approval would say yes, so the exception can come only from the check on the folder, and
    // the empty record shows that it came first.
    EXPECT_THROW(kwtest::runTask(runner.run(openFolder + "/valet trust", Reason::valetTrust)), PrivilegedLineRefused);
    EXPECT_TRUE(yes->lines.isEmpty());
}

TEST(ApprovalWindow, TheFirstAnswerCountsAndAClosedWindowIsADenial)
{
    struct Case
    {
        // Runs while the window waits for its answer, and plays the user.
        std::function<void(QWidget*)> act;
        bool expected;
    } cases[] = {
        {[](QWidget* w) { button(w, "PrivilegedCommandApproveButton")->click(); }, true},
        {[](QWidget* w) { button(w, "PrivilegedCommandDenyButton")->click(); }, false},
        {[](QWidget* w) {
             button(w, "PrivilegedCommandApproveButton")->click();
             // Comes after the approval and must not overturn it.
             button(w, "PrivilegedCommandDenyButton")->click();
         },
         true},
        {[](QWidget* w) {
             w->close();
             // Closing has already settled the answer as a denial, so this click is too late.
             button(w, "PrivilegedCommandApproveButton")->click();
         },
         false},
        {[](QWidget* w) {
             // If Escape cancelled, the answer would be settled as false and the Return below
             // could not change it; the expected true covers both keys.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(w, &escape); // no cancel shortcut
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QCoreApplication::sendEvent(w, &enter);
         },
         true},
    };
    for (const Case& c : cases) {
        auto controller = PrivilegedCommandAlertWindowController::create(Reason::onboardingValetTemporarySudoersInstall,
                                                                          "/opt/homebrew/bin/valet trust");
        QWidget* window = controller->window();
        EXPECT_EQ(window->findChild<CommandLineView*>("PrivilegedCommandText")->line(), "/opt/homebrew/bin/valet trust");
        // Queued beforehand because showModal does not finish until there is an answer. The timer
        // fires once runTask processes events, and the reference to c holds because runTask
        // returns within this round.
        QTimer::singleShot(0, window, [&c, window] { c.act(window); });
        EXPECT_EQ(kwtest::runTask(controller->showModal(nullptr)), c.expected);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(controller->didResolve());
    }
}

TEST(ApprovalWindow, WithAWindowItIsASheetThatEndsBeforeTheAnswerAndItIsFiveHundredWide)
{
    QWidget parent;
    parent.resize(700, 500);
    parent.show();
    // Both reasons are tried, so the width of 500 must not depend on the text that goes with them.
    for (Reason reason : {Reason::onboardingValetTemporarySudoersInstall, Reason::onboardingValetTemporarySudoersCleanup}) {
        auto controller = PrivilegedCommandAlertWindowController::create(reason, "true");
        QWidget* window = controller->window();
        // These checks have to run while the sheet is up, since the window belongs to the parent
        // only for that time.
        QTimer::singleShot(0, window, [window, &parent] {
            EXPECT_EQ(window->parentWidget(), &parent);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->width(), 500);
            button(window, "PrivilegedCommandDenyButton")->click();
        });
        EXPECT_FALSE(kwtest::runTask(controller->showModal(&parent)));
        // A Qt parent deletes its children, so the window has to be detached again once the sheet
        // has ended and the controller still uses it.
        EXPECT_EQ(window->parentWidget(), nullptr);
    }
}
