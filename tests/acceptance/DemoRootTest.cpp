// Started as scripts/run.sh starts it (no configuration argument, no Homebrew on this computer),
// the program runs on the demo machine; a root step the user approves there goes to that machine's
// administrator double, and the computer's administrator program is never started.
#include "ProgramMenus.h"
#include "RunningProgram.h"

#include "core/Container.h"
#include "core/files/Paths.h"
#include "menu/MainMenu.h"
#include "platform/AdministratorRoad.h"
#include "support/RunTask.h"
#include "support/ScopedRunPolicy.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using acceptance::RunningProgram;
using acceptance::findIn;

namespace {

QWidget* visibleApprovalWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("PrivilegedCommandApprovalWindow") && window->isVisible())
            return window;
    return nullptr;
}

bool computerHasHomebrew()
{
    for (Paths::HomebrewDir dir : {Paths::HomebrewDir::opt, Paths::HomebrewDir::usr, Paths::HomebrewDir::usr_hb})
        if (QFileInfo::exists(Paths::rawValue(dir) + QStringLiteral("/bin/brew")))
            return true;
    return false;
}

// The environment variable, as it was, once the test ends.
struct ScopedPath
{
    QByteArray before = qgetenv("PATH");
    explicit ScopedPath(const QString& first) { qputenv("PATH", QFile::encodeName(first) + ':' + before); }
    ~ScopedPath() { qputenv("PATH", before); }
};

} // namespace

TEST(DemoMachineRoot, RestoringHomebrewsPermissionsAndApprovingNeverStartsTheComputersAdministratorProgram)
{
    if (computerHasHomebrew())
        GTEST_SKIP() << "this computer has Homebrew: the program does not choose the demo machine";
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    ASSERT_TRUE(program.log->lines().join(QLatin1Char('\n')).contains(QStringLiteral("demonstration machine")));

    // A stand-in for polkit's pkexec that notes every start: first on the PATH, and the program the
    // administrator road starts.
    QTemporaryDir folder;
    const QString standIn = folder.filePath(QStringLiteral("pkexec"));
    const QString record = folder.filePath(QStringLiteral("started"));
    QFile script(standIn);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(record) + "'\nexit 0\n");
    script.close();
    ::chmod(QFile::encodeName(standIn).constData(), 0755);
    const ScopedPath path(folder.path());
    platform::setAdministratorProgramForTesting(standIn);
    // The program's own administrator rule, as the shipped program has it.
    const kwtest::ScopedRunPolicy policy([](platform::RunPolicy& rules) { rules.runsAdministratorScripts = true; });

    // First aid -> Restore Homebrew Permissions, its question confirmed, then Approve.
    const qsizetype linesBefore = program.shell->lines().size();
    const qsizetype alertsBefore = program.alerts.size();
    program.confirmNext = 1;
    QAction* item = findIn(MainMenu::shared().richMenu(), QStringLiteral("fixHomebrewPermissions"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    QWidget* window = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] { return (window = visibleApprovalWindow()) != nullptr; }, 15000))
        << "no approval was asked for";
    const QString note = window->findChild<QLabel*>(QStringLiteral("PrivilegedCommandNote"))->text();
    EXPECT_TRUE(note.contains(QStringLiteral("administrator double"))) << qPrintable(note);
    window->findChild<QPushButton*>(QStringLiteral("PrivilegedCommandApproveButton"))->click();

    const auto restored = [&] {
        for (qsizetype i = alertsBefore; i < program.alerts.size(); ++i)
            if (program.alerts[i].title.contains(QStringLiteral("permissions are restored")))
                return true;
        return false;
    };
    EXPECT_TRUE(kwtest::spinUntil(restored, 15000)) << "the repair did not complete on the demo machine";
    program.settle();
    QFile started(record);
    EXPECT_FALSE(started.exists()) << "the computer's administrator program was started with:\n"
                                   << (started.open(QIODevice::ReadOnly) ? started.readAll().toStdString() : "");
    // The demo machine's administrator double was handed the repair.
    bool handed = false;
    const QStringList lines = program.shell->lines();
    for (qsizetype i = linesBefore; i < lines.size(); ++i)
        handed = handed || lines[i].contains(QStringLiteral("services start"));
    EXPECT_TRUE(handed);
}
