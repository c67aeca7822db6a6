// Alt+1 … Alt+8 in the open status menu, pressed as a user presses them on a real X display (Alt
// down, the digit, Alt up): the program runs as main() binds it on the demo machine, in a child
// process of this one on an X server of its own, and the keys come through the X server's test
// extension.
#include "PrivateDisplay.h"
#include "RunningProgram.h"

#include "menu/MainMenu.h"
#include "support/RunTask.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cstdio>

using acceptance::RunningProgram;

namespace {

bool haveXTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// The enabled extension item of the rich menu (or its submenus) whose key is Alt and the digit.
QAction* itemWithAltDigit(QMenu* menu, int digit)
{
    const QKeySequence key(QKeyCombination(Qt::AltModifier, Qt::Key(Qt::Key_0 + digit)));
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            if (QAction* inner = itemWithAltDigit(submenu, digit))
                return inner;
        if (action->objectName() == QStringLiteral("toggleExtension") && action->isEnabled() && action->shortcut() == key)
            return action;
    }
    return nullptr;
}

} // namespace

// Run as a child by the test below, on its display: opens the status menu, has xdotool press
// Alt, 1 and release Alt, and reports what happened.
TEST(AltKeysChild, PressedInTheOpenStatusMenu)
{
    if (qEnvironmentVariable("KW_ALT_KEYS_CHILD").isEmpty())
        GTEST_SKIP() << "only as a child of AltKeysInTheStatusMenu";
    RunningProgram& program = RunningProgram::shared();
    QMenu* menu = MainMenu::shared().richMenu();
    ASSERT_TRUE(menu);
    QAction* item = itemWithAltDigit(menu, 1);
    ASSERT_TRUE(item) << "the status menu has no extension on Alt+1";
    // The menu is made anew once it closes: only the item's text is kept.
    const QString itemText = item->text();
    const FakeFiles before = program.files();
    const auto iniChanged = [&] {
        const FakeFiles now = program.files();
        for (auto it = now.begin(); it != now.end(); ++it)
            if (it.key().contains(QStringLiteral("/etc/php/"))) {
                const std::shared_ptr<FakeFile> was = before.value(it.key());
                if (!was || !it.value() || !(*was == *it.value()))
                    return true;
            }
        return false;
    };

    MainMenu::shared().clickStatusItem();
    ASSERT_TRUE(kwtest::spinUntil([menu] { return menu->isVisible(); }, 10000)) << "the status menu did not open";
    kwtest::spinFor(300);
    QProcess keys;
    keys.start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("sleep"),
                                           QStringLiteral("0.2"), QStringLiteral("key"), QStringLiteral("1"),
                                           QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("keyup"),
                                           QStringLiteral("alt")});
    ASSERT_TRUE(keys.waitForStarted());
    ASSERT_TRUE(kwtest::spinUntil([&] { return keys.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(keys.exitCode(), 0) << keys.readAllStandardError().toStdString();

    EXPECT_TRUE(kwtest::spinUntil(iniChanged, 10000))
        << "Alt+1 did not toggle " << qPrintable(itemText) << "; the menu is "
        << (menu->isVisible() ? "still open" : "closed");
    std::printf("ALT-KEYS %s\n", iniChanged() ? "toggled" : "unchanged");
    program.settle();
}

TEST(AltKeys, AltAndADigitInTheOpenStatusMenuToggleTheExtension)
{
    if (!haveXTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs them)";
    acceptance::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KW_ALT_KEYS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    // X's keyboard library reads a counted string with strndup, which the strict string check of
    // the address sanitizer takes for an overflow: the check is off for the child alone.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QString(sanitizer).replace(QStringLiteral("strict_string_checks=1"),
                                                                                      QStringLiteral("strict_string_checks=0")));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--gtest_filter=AltKeysChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    const auto stop = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
    });
    ASSERT_TRUE(kwtest::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 90000)) << "the child did not end";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output.right(4000));
    EXPECT_TRUE(output.contains(QStringLiteral("ALT-KEYS toggled"))) << qPrintable(output.right(4000));
}
