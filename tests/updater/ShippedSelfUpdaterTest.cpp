#include <QFile>
#include <gtest/gtest.h>

#ifdef KW_SHIPPED_SELF_UPDATER_BINARY

namespace {

QByteArray programBytes(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

} // namespace

// The update tests drive the self-updater through variables a test sets; the program a release
// ships must not change what it does for any of them, so it holds no code that reads them.
TEST(ShippedSelfUpdater, ReadsNoTestVariableWhileTheBuildTheTestsRunDoes)
{
    const QByteArray shipped = programBytes(KW_SHIPPED_SELF_UPDATER_BINARY);
    const QByteArray underTest = programBytes(KW_SELF_UPDATER_BINARY);
    ASSERT_FALSE(shipped.isEmpty());
    for (const char* variable : {"KW_TEST_CA_CERTIFICATES", "KW_TEST_BUNDLE_IDENTIFIER", "KW_TEST_STALL_TIMEOUT",
                                 "KW_TEST_RELAUNCH_RECORD", "KW_TEST_EXIT_BEFORE_STEP", "KW_TEST_TWO_RENAMES"}) {
        EXPECT_TRUE(underTest.contains(variable)) << variable << ": the check below would prove nothing";
        EXPECT_FALSE(shipped.contains(variable)) << variable;
    }
    EXPECT_FALSE(shipped.contains("KW_TEST_"));
}

#endif
