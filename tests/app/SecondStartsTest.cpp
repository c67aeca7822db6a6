// Starts that find the program running hand their URL over and end: each one exits 0 and says so,
// however far its reads ahead (the text tables, the described machine) have got when it ends.
#include "support/RunTask.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#if defined(KW_PROGRAM_PATH) && defined(KW_HELD_BACK_READERS)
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
