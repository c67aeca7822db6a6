// The built program as a desktop starts it, on this computer (which has no Homebrew, so the
// demonstration machine): what it holds when it says it is ready.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef KW_PROGRAM_PATH
// The network stack comes with the first request, not with the start: at its ready line the
// program has loaded neither the network module nor Qt's network library and what lies below it.
TEST(ProgramFootprint, AtReadyTheProgramHoldsNoNetworkStack)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("--v")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray output;
    const QDeadlineTimer deadline(60000);
    while (!output.contains("Karstwell is ready to serve!") && program.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        program.waitForReadyRead(1000);
        output += program.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("Karstwell is ready to serve!")) << output.toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    program.kill();
    program.waitForFinished(10000);
    for (const char* library : {"libkwnetwork", "libQt6Network", "libQCoro6Network", "libgssapi_krb5", "libproxy"})
        EXPECT_FALSE(mapped.contains(library)) << library << " is loaded at ready";
    EXPECT_TRUE(mapped.contains("libQt6Widgets")) << "the maps were not the program's";
}
#endif
