// The built program, started as a user starts it, on a display of its own: a second start hands
// it a karstwell:// URL, and the running program acts on it.
#include "PrivateDisplay.h"
#include "support/RunTask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>


TEST(Smoke, ASecondStartsUrlSwitchesPhpInTheRunningProgram)
{
#ifndef KW_PROGRAM_PATH
    GTEST_SKIP() << "the program is not built with the tests";
#else
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    acceptance::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

    // A home of its own: the program's settings, its socket's name and its logs stay in it. The
    // user has allowed other programs to send commands.
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config/karstwell")));
    QFile defaults(home.path() + QStringLiteral("/.config/karstwell/defaults.ini"));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write("[General]\nallow_protocol_for_integrations=true\n");
    defaults.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KARSTWELL_TEST_RUN", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Under the address sanitizer, X's keyboard library reads a counted string with strndup, which
    // the strict string check takes for an overflow: the check is off for this child alone.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QString(sanitizer).replace(QStringLiteral("strict_string_checks=1"),
                                                      QStringLiteral("strict_string_checks=0")));
    // The marketing mode's fake sites: the delegate switches them on at start.
    environment.insert(QStringLiteral("KARSTWELL_MARKETING_MODE"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home.path());
    QByteArray output;
    QObject::connect(&program, &QProcess::readyRead, &program, [&] { output += program.readAll(); });
    program.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("--cli")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
    });
    ASSERT_TRUE(kwtest::spinUntil([&] { return output.contains("Karstwell is ready to serve!") || program.state() == QProcess::NotRunning; }, 60000))
        << output.toStdString();
    ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
    ASSERT_TRUE(output.contains("on the demonstration machine")) << output.toStdString();
    EXPECT_TRUE(output.contains("Using a fake list of sites for Marketing Mode!")) << output.toStdString();
    ASSERT_TRUE(kwtest::spinUntil([&] { return output.contains("The status item shows PHP 8.4."); }, 30000))
        << output.toStdString();
    const qsizetype before = output.size();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("karstwell://switch/php/8.3")});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(kwtest::spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already running; the URL was handed to it"));

    // The running program switched: its log says so, the machine now answers with PHP 8.3, and the
    // status item shows 8.3 (not merely drawn again with the old version).
    const auto after = [&] { return output.mid(before); };
    EXPECT_TRUE(kwtest::spinUntil([&] { return after().contains("Switching to 8.3, unlinking all versions..."); }, 30000))
        << after().toStdString();
    EXPECT_TRUE(kwtest::spinUntil([&] { return after().contains("Switched to PHP 8.3: PHP 8.3."); }, 30000))
        << after().toStdString();
    EXPECT_TRUE(kwtest::spinUntil([&] { return after().contains("The status item shows PHP 8.3."); }, 30000))
        << after().toStdString();
    EXPECT_FALSE(after().contains("did not take effect")) << after().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended: " << after().toStdString();
#endif
}
