#include "core/AlertableError.h"
#include "support/RunTask.h"
#include "ui/PrivilegedCommandApproval.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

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

using Reason = PrivilegedCommandReason;
using Kind = AdminPrivilegeError::Kind;

namespace {

std::optional<Kind> failureOf(PrivilegedCommandRunner& runner, const QString& line)
{
    try {
        kwtest::runTask(runner.run(line, Reason::onboardingValetTemporarySudoersInstall));
    } catch (const AdminPrivilegeError& error) {
        return error.kind;
    }
    return std::nullopt;
}

class Answer : public PrivilegedCommandApprovalPresenting
{
public:
    explicit Answer(bool approve) : approve(approve) {}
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

QPushButton* button(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

TEST(PrivilegedRunners, DisabledRefusesEverythingAndTheRealOneNeverElevatesInATestRun)
{
    DisabledPrivilegedCommandRunner disabled;
    for (const QString& line : {QString(), QStringLiteral("valet trust")})
        EXPECT_EQ(failureOf(disabled, line), Kind::userDenied);
    RealPrivilegedCommandRunner real;
    EXPECT_EQ(failureOf(real, "echo hi"), Kind::applescriptNilError);
}

TEST(PrivilegedRunners, TheInterfaceTestRunnerAnswersTheFixedOutputOrThrowsOnDenial)
{
    auto yes = std::make_shared<Answer>(true);
    UITestPrivilegedCommandRunner approving(yes, "approved!");
    EXPECT_EQ(kwtest::runTask(approving.run("rm -rf \"$HOME\"", Reason::onboardingValetTemporarySudoersCleanup)),
              "approved!");
    EXPECT_EQ(yes->reasons, QList<Reason>{Reason::onboardingValetTemporarySudoersCleanup});
    EXPECT_EQ(yes->lines, QStringList{"rm -rf \"$HOME\""});
    UITestPrivilegedCommandRunner denying(std::make_shared<Answer>(false), "approved!");
    EXPECT_EQ(failureOf(denying, "valet trust"), Kind::userDenied);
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
    auto make = [](const QString& path, int mode) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    make(safeFolder + "/valet", 0755);
    make(safeFolder + "/writable", 0777);
    make(openFolder + "/valet", 0755);

    EXPECT_TRUE(unsafePrivilegedTargets(safeFolder + "/valet trust").isEmpty());
    EXPECT_EQ(unsafePrivilegedTargets("'" + safeFolder + "/writable' --x"), QStringList{safeFolder + "/writable"});
    EXPECT_EQ(unsafePrivilegedTargets("true && " + openFolder + "/valet trust"), QStringList{openFolder + "/valet"});
    EXPECT_TRUE(unsafePrivilegedTargets("echo /no/such/file").isEmpty());

    RealPrivilegedCommandRunner real;
    EXPECT_EQ(failureOf(real, openFolder + "/valet trust"), Kind::applescriptNilError);
}

TEST(ApprovalWindow, TheFirstAnswerCountsAndAClosedWindowIsADenial)
{
    struct Case
    {
        std::function<void(QWidget*)> act;
        bool expected;
    } cases[] = {
        {[](QWidget* w) { button(w, "PrivilegedCommandApproveButton")->click(); }, true},
        {[](QWidget* w) { button(w, "PrivilegedCommandDenyButton")->click(); }, false},
        {[](QWidget* w) {
             button(w, "PrivilegedCommandApproveButton")->click();
             button(w, "PrivilegedCommandDenyButton")->click();
         },
         true},
        {[](QWidget* w) {
             w->close();
             button(w, "PrivilegedCommandApproveButton")->click();
         },
         false},
        {[](QWidget* w) {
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
        EXPECT_EQ(window->findChild<QLabel*>("PrivilegedCommandText")->text(), "/opt/homebrew/bin/valet trust");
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
    for (Reason reason : {Reason::onboardingValetTemporarySudoersInstall, Reason::onboardingValetTemporarySudoersCleanup}) {
        auto controller = PrivilegedCommandAlertWindowController::create(reason, "true");
        QWidget* window = controller->window();
        QTimer::singleShot(0, window, [window, &parent] {
            EXPECT_EQ(window->parentWidget(), &parent);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->width(), 500);
            button(window, "PrivilegedCommandDenyButton")->click();
        });
        EXPECT_FALSE(kwtest::runTask(controller->showModal(&parent)));
        EXPECT_EQ(window->parentWidget(), nullptr);
    }
}
