#include "support/TempHome.h"

#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/testing/TestableConfigurationLoader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The demo machine with the verbose marker in its home, written where the child can read it.
QString machineWithVerboseMarker(const kwtest::TempHome& home)
{
    QFile demo(QStringLiteral(":/demo-machine.json"));
    EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
    QJsonObject document = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonObject files = document.value(QStringLiteral("filesystem")).toObject();
    files.insert(QStringLiteral("/Users/user/.config/karstwell/verbose"),
                 QJsonObject{{QStringLiteral("type"), QJsonObject{{QStringLiteral("text"), QJsonObject()}}},
                             {QStringLiteral("content"), QString()},
                             {QStringLiteral("readOnly"), false}});
    document.insert(QStringLiteral("filesystem"), files);
    const QString path = home.file(QStringLiteral("verbose-machine.json"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(document).toJson());
    return path;
}

} // namespace

// The delegate binds the application's own container, which a process does once: each case runs
// in a child process of its own, started afresh (a forked one would inherit the threads and
// caches of the tests before it).
TEST(DelegateDeathTest, TheVerboseMarkerOfTheMachineTurnsOnTheCliLevel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kwtest::TempHome home;
    const QString machine = machineWithVerboseMarker(home);
    EXPECT_EXIT(
        {
            AppDelegate delegate({QStringLiteral("karstwell"), TestableConfigurationLoader::argumentPrefix + machine});
            std::exit(Log::shared().verbosity() == Log::Verbosity::cli ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DelegateDeathTest, WithoutMarkerOrFlagsTheLevelStaysAtWarning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AppDelegate delegate({QStringLiteral("karstwell"),
                                  TestableConfigurationLoader::argumentPrefix + TestableConfigurationLoader::demoMachine});
            std::exit(Log::shared().verbosity() == Log::Verbosity::warning ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
