#include "php/PhpHelper.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test process runs offscreen, in the C locale, marked as a test run, with a home folder and
// a link folder of its own, whatever environment it was started from.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "C");
    qputenv("TEST_MODE", "1");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/karstwell-home-XXXXXX"));
    qputenv("HOME", home.path().toLocal8Bit());
    // Helper-script links never reach the machine's /usr/local/bin, whatever a test binds.
    const QString links = home.path() + QStringLiteral("/usr-local-bin");
    QDir().mkpath(links);
    PhpHelper::ScopedLinkFolder linkFolder(links);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
