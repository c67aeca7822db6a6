#include "php/switching/PhpHelper.h"
#include "platform/AdministratorRoad.h"
#include "support/ScopedRunPolicy.h"
#include "support/TestIsolation.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// Every test process runs offscreen, in the C locale, marked as a test run (for the programs it
// starts), under the contained run policy, with a home folder and a link folder of its own,
// whatever environment it was started from.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "C");
    qputenv("KARSTWELL_TEST_RUN", "1");
    kwtest::installTestRunPolicy();
    // A death-test child is the same program started again: it keeps its parent's home, since
    // it ends without cleaning up after itself.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || QByteArray(argv[i]).startsWith("--gtest_internal_run_death_test");
    std::optional<QTemporaryDir> ownHome;
    if (!deathTestChild) {
        ownHome.emplace(QDir::tempPath() + QStringLiteral("/karstwell-home-XXXXXX"));
        qputenv("HOME", ownHome->path().toLocal8Bit());
    }
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    // Helper-script links never reach the machine's /usr/local/bin, whatever a test binds.
    const QString links = home + QStringLiteral("/usr-local-bin");
    QDir().mkpath(links);
    PhpHelper::ScopedLinkFolder linkFolder(links);
    // The test programs are not beside the program: they name the built ownership helper.
    platform::setOwnershipHelperForTesting(QStringLiteral(KW_OWNERSHIP_HELPER));

    kwtest::isolation::installObjectTracking();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kwtest::isolation::installListener();
    return RUN_ALL_TESTS();
}
