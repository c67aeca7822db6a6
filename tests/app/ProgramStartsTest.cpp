// The built program as starts meet it: a start that finds it running hands its URL over and ends
// (exit 0, and it says so, however far its reads ahead have got); a test configuration that is no
// regular file is refused without holding the start; the one instance is taken only once the
// configuration is read.
#include "support/RunTask.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <vector>

#ifdef KW_PROGRAM_PATH
namespace {

// A home and a runtime folder of their own: the program's settings and its instance socket (which
// is placed by the home, not by the runtime folder).
struct OwnHome
{
    OwnHome()
    {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY", "KARSTWELL_TEST_CONFIGURATION"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A program that quits leaves the work it had suspended (a check for warnings, say)
        // unfinished, whose frames the leak checker of a sanitised build would count: these tests
        // look at how the program ends, not at its memory.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!sanitizer.isEmpty())
            environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":detect_leaks=0"));
    }
    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment environment;
};

// The program, started with the arguments, its output collected as it comes.
struct Started
{
    Started(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { output += process.readAll(); });
        process.start(QStringLiteral(KW_PROGRAM_PATH), arguments);
    }
    ~Started()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool ended(int ms = 30000)
    {
        return kwtest::spinUntil([this] { return process.state() == QProcess::NotRunning; }, ms);
    }
    QProcess process;
    QByteArray output;
};

// The instance socket of the program started with this home.
QString instanceSocketOf(const OwnHome& own)
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(own.home.path()));
    const QString socket = SingleInstance::defaultName();
    qputenv("HOME", home);
    return socket;
}

} // namespace

// The program ends on SIGTERM and SIGHUP as a quit from its menu ends it, and a value stored
// without a write of its own (the domain list's columns) reaches the settings file by itself, so
// that kill -9 loses nothing either.
TEST(ProgramStarts, SigtermAndSighupQuitAsTheMenuDoesAndAKilledProgramLosesNoStoredValue)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGKILL");
        OwnHome own;
        const QString settings = own.home.filePath(QStringLiteral(".config/karstwell/defaults.ini"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
        {
            QFile defaults(settings);
            ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
            defaults.write("[General]\nallow_protocol_for_integrations=true\n");
        }
        Started program(own.environment, {QStringLiteral("--cli")}); // the demonstration machine: no Homebrew here
        ASSERT_TRUE(kwtest::spinUntil([&] { return program.output.contains("Karstwell is ready to serve!") ||
                                                   program.process.state() == QProcess::NotRunning; }, 60000))
            << program.output.toStdString();
        ASSERT_EQ(program.process.state(), QProcess::Running) << program.output.toStdString();
        const QString socket = instanceSocketOf(own);
        ASSERT_TRUE(QFileInfo(socket).exists()) << "the instance socket " << socket.toStdString();

        // The domain list opens and keeps its columns with a store of the value alone.
        Started list(own.environment, {QStringLiteral("karstwell://list")});
        ASSERT_TRUE(list.ended());
        ASSERT_EQ(list.process.exitCode(), 0) << list.output.toStdString();
        const auto columnsStored = [&] {
            return QSettings(settings, QSettings::IniFormat).contains(QStringLiteral("karstwell-sitelist-columns"));
        };
        EXPECT_TRUE(kwtest::spinUntil(columnsStored, 20000)) << "the columns never reached the settings file";

        ASSERT_EQ(::kill(pid_t(program.process.processId()), signal), 0);
        ASSERT_TRUE(program.ended()) << program.output.toStdString();
        if (signal == SIGKILL) {
            EXPECT_EQ(program.process.exitStatus(), QProcess::CrashExit);
        } else {
            // A normal quit: exit status 0, and the program's own ending ran (its socket is gone).
            EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.output.toStdString();
            EXPECT_EQ(program.process.exitCode(), 0) << program.output.toStdString();
            EXPECT_TRUE(program.output.contains("The program was asked to end")) << program.output.toStdString();
            EXPECT_FALSE(QFileInfo(socket).exists()) << socket.toStdString();
        }
        const QString lock = settings + QStringLiteral(".lock");
        if (signal == SIGKILL) {
            // A kill in the middle of a write leaves the write's lock behind: the next start
            // removes it before it writes, and its writes are not held up by it.
            Started again(own.environment, {QStringLiteral("--cli")});
            ASSERT_TRUE(kwtest::spinUntil([&] { return again.output.contains("Karstwell is ready to serve!") ||
                                                       again.process.state() == QProcess::NotRunning; }, 60000))
                << again.output.toStdString();
            EXPECT_FALSE(QFile::exists(lock));
            ASSERT_EQ(::kill(pid_t(again.process.processId()), SIGTERM), 0);
            ASSERT_TRUE(again.ended()) << again.output.toStdString();
            EXPECT_EQ(again.process.exitStatus(), QProcess::NormalExit) << again.output.toStdString();
            EXPECT_EQ(again.process.exitCode(), 0) << again.output.toStdString();
        }
        // The file is whole, holds what was stored, and no lock of a write is left beside it.
        QSettings written(settings, QSettings::IniFormat);
        EXPECT_EQ(written.status(), QSettings::NoError);
        EXPECT_TRUE(written.value(QStringLiteral("allow_protocol_for_integrations")).toBool());
        EXPECT_TRUE(columnsStored());
        EXPECT_FALSE(QFile::exists(lock));
    }
}

TEST(ProgramStarts, AFifoNamedAsTheTestConfigurationIsRefusedAndLaterStartsFindTheProgram)
{
    for (const bool asArgument : {true, false}) {
        SCOPED_TRACE(asArgument ? "--configuration:" : "KARSTWELL_TEST_CONFIGURATION");
        OwnHome own;
        const QString fifo = own.home.filePath(QStringLiteral("machine.json"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcessEnvironment environment = own.environment;
        QStringList arguments;
        if (asArgument)
            arguments << QStringLiteral("--configuration:") + fifo;
        else
            environment.insert(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"), fifo);

        // Nobody ever writes to the FIFO: a start that opened it for reading would wait for good.
        Started first(environment, arguments);
        const QByteArray refused = "The test configuration " + fifo.toUtf8() + " could not be read and was not applied: The file " +
                                   fifo.toUtf8() + " could not be read: it is not a regular file";
        ASSERT_TRUE(kwtest::spinUntil([&] { return first.output.contains(refused) || first.process.state() == QProcess::NotRunning; }, 30000))
            << first.output.toStdString();
        ASSERT_EQ(first.process.state(), QProcess::Running) << first.output.toStdString();

        // The first start holds the one instance now, with its configuration read: a later start
        // (with the same FIFO named) finds it, hands its URL over and ends.
        Started second(environment, arguments + QStringList{QStringLiteral("karstwell://phpinfo")});
        ASSERT_TRUE(second.ended()) << second.output.toStdString();
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(second.output.contains("Karstwell is already running; the URL was handed to it.")) << second.output.toStdString();
    }
}

#ifdef KW_HELD_BACK_READERS
TEST(SecondStarts, TwoHundredStartsHandTheirUrlOverExitZeroAndSaySo)
{
    SingleInstance running(SingleInstance::defaultName());
    ASSERT_TRUE(running.listen());
    int received = 0;
    QObject::connect(&running, &SingleInstance::messageReceived, &running, [&](const QByteArray&) { ++received; });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the same user and home
    // The reads ahead of each start are held back, as a loaded machine holds them back: from not
    // at all to well past the moment the start hands its URL over and ends.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KW_HELD_BACK_READERS));
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":verify_asan_link_order=0"));
    const int delays[] = {0, 2000, 10000, 40000};

    constexpr int starts = 200;
    constexpr int atOnce = 4; // the machine is shared
    struct Start
    {
        int number;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Start> underway;
    int started = 0;
    int ended = 0;
    QStringList failures;
    while (ended < starts) {
        while (started < starts && int(underway.size()) < atOnce) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment own = environment;
            own.insert(QStringLiteral("KARSTWELL_TEST_READER_DELAY_US"), QString::number(delays[started % 4]));
            process->setProcessEnvironment(own);
            process->start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("karstwell://phpinfo")});
            underway.push_back({started++, std::move(process)});
        }
        ASSERT_TRUE(kwtest::spinUntil(
            [&] {
                for (const Start& s : underway)
                    if (s.process->state() == QProcess::NotRunning)
                        return true;
                return false;
            },
            60000))
            << "a second start did not end";
        for (auto it = underway.begin(); it != underway.end();) {
            QProcess& p = *it->process;
            if (p.state() != QProcess::NotRunning) {
                ++it;
                continue;
            }
            const QByteArray out = p.readAllStandardOutput();
            const QByteArray err = p.readAllStandardError();
            if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
                !out.contains("Karstwell is already running; the URL was handed to it."))
                failures << QStringLiteral("start %1 (readers held back %2 us): %3, exit code %4, output \"%5\", errors \"%6\"")
                                .arg(it->number)
                                .arg(delays[it->number % 4])
                                .arg(p.exitStatus() == QProcess::NormalExit ? QStringLiteral("ended") : QStringLiteral("crashed"))
                                .arg(p.exitCode())
                                .arg(QString::fromLocal8Bit(out.trimmed()), QString::fromLocal8Bit(err.trimmed().left(400)));
            ++ended;
            it = underway.erase(it);
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << starts << " failed:\n"
                                    << failures.mid(0, 10).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(kwtest::spinUntil([&] { return received == starts; }, 10000)) << received;
}
#endif
#endif

// A quit in the first moments after the menu is shown, while the program pays its first window's
// cost in the background (a hidden sample of the domain list, drawn a step per turn), ends the
// program as any quit does, whichever step it falls in.
TEST(ProgramStarts, AQuitWhileTheFirstWindowsCostIsPaidEndsTheProgram)
{
    for (int delay = 0; delay <= 120; delay += 8) {
        SCOPED_TRACE(delay);
        OwnHome own;
        Started program(own.environment, {QStringLiteral("--cli"), QStringLiteral("--v")});
        ASSERT_TRUE(kwtest::spinUntil([&] { return program.output.contains("The status menu is rendered and the icon drawn.") ||
                                                   program.process.state() == QProcess::NotRunning; }, 60000))
            << program.output.toStdString();
        kwtest::spinFor(delay); // a fixed wait: where the quit falls is what this case varies
        ASSERT_EQ(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.ended(20000)) << "the program did not end:\n" << program.output.toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.output.toStdString();
        EXPECT_EQ(program.process.exitCode(), 0) << program.output.toStdString();
    }
}
