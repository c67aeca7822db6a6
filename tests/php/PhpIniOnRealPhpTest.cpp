// The model against the php.ini files Debian ships and the PHP that reads them.

#include "PhpTestSupport.h"

#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "support/RunTask.h"

#include <QFile>
#include <gtest/gtest.h>

using phptest::DiskFixture;

namespace {

// The order matters: the suite's name generator calls index 0 "production" and any other index
// "development".
const char* const shipped[] = {"/usr/lib/php/8.2/php.ini-production", "/usr/lib/php/8.2/php.ini-development"};

// A carriage return stays at the end of its piece, and a final line feed gives an empty last
// piece, so nothing but the line feeds is lost: "a\r\nb\n" becomes "a\r", "b" and "".
QList<QByteArray> splitLines(const QByteArray& bytes)
{
    return bytes.split('\n');
}

struct Edit
{
    const char* key;
    const char* value;
};

} // namespace

class ShippedPhpIni : public ::testing::TestWithParam<const char*>
{
protected:
    // A skip in SetUp keeps the test body from running, so the bodies may rely on the shipped file
    // and the php8.2 binary.
    void SetUp() override
    {
        if (!QFile::exists(GetParam()) || !QFile::exists("/usr/bin/php8.2"))
            GTEST_SKIP() << "php8.2 with its ini files is not installed";
    }
    DiskFixture disk;
};

TEST_P(ShippedPhpIni, ParsesTheSettingsPhpReads)
{
    const QByteArray original = DiskFixture::read(GetParam());
    const QString path = disk.write("php.ini", original);
    auto snapshot = PhpConfigurationFile::fromFilePath(disk.container.get(), path);
    ASSERT_TRUE(snapshot);
    PhpConfigurationFile file(disk.container.get(), *snapshot);

    // Both counts include the empty piece after a final line feed, so the model has to keep it as
    // a line too.
    EXPECT_EQ(file.lines.size(), splitLines(original).size());
    // Plain settings the command line does not override and PHP does not rewrite.
    for (const char* key : {"memory_limit", "upload_max_filesize", "post_max_size", "default_charset",
                            "precision", "serialize_precision", "max_file_uploads",
                            "session.save_handler", "date.timezone"}) {
        const QString phpSays = phptest::phpIniValue(path, key);
        if (!file.has(key)) {
            // Only commented out in the shipped file: PHP answers its built-in default.
            EXPECT_STRNE(key, "memory_limit");
            continue;
        }
        QString value = file.get(key)->value;
        // The model keeps quotes as written, while PHP reports the bare value: "UTF-8" in quotes
        // has 7 characters, and the middle 5 are compared. The size test stops a lone quote from
        // counting as a pair.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        EXPECT_EQ(value, phpSays) << key;
    }
    EXPECT_TRUE(file.content.contains("PHP"));
    // indexOf compares whole lines and gives -1 for none, so the model's position must be that of
    // the uncommented setting.
    EXPECT_EQ(file.get("memory_limit")->lineIndex, splitLines(original).indexOf("memory_limit = 128M"));
    // The shipped files list extensions without ".so" only, so there are no extension lines.
    EXPECT_TRUE(file.extensions.isEmpty());
}

TEST_P(ShippedPhpIni, ReplacedLimitsAreWhatPhpReadsAndEveryOtherLineIsUnchanged)
{
    const QByteArray original = DiskFixture::read(GetParam());
    ASSERT_TRUE(original.contains("\r\n")) << "the shipped file has a few CRLF lines; keeping them is checked here";
    const QString path = disk.write("php.ini", original);
    auto snapshot = PhpConfigurationFile::fromFilePath(disk.container.get(), path);
    auto file = std::make_shared<PhpConfigurationFile>(disk.container.get(), *snapshot);

    const Edit edits[] = {{"memory_limit", "512M"}, {"upload_max_filesize", "64M"}, {"post_max_size", "72M"}};
    QList<qint64> changedLines;
    for (const Edit& e : edits) {
        // The position is noted before the replacement. It stays valid for the comparison below
        // because a replacement changes its line in place and adds or removes none.
        changedLines << file->get(e.key)->lineIndex;
        kwtest::runTask(file->replace(e.key, e.value));
    }

    // PHP is asked after all three edits, so a later one that undid an earlier one would show.
    for (const Edit& e : edits)
        EXPECT_EQ(phptest::phpIniValue(path, e.key), e.value) << e.key;

    const QList<QByteArray> before = splitLines(original);
    const QList<QByteArray> after = splitLines(DiskFixture::read(path));
    // Stops here on a different line count, as the loop uses the same index in both lists.
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (changedLines.contains(i))
            EXPECT_NE(before[i], after[i]);
        else
            EXPECT_EQ(before[i], after[i]) << "line " << i;
    }
    EXPECT_EQ(after[changedLines[0]], "memory_limit = 512M");
    EXPECT_EQ(after[changedLines[1]], "upload_max_filesize = 64M");
    EXPECT_EQ(after[changedLines[2]], "post_max_size = 72M");
}

TEST_P(ShippedPhpIni, AFileWithoutAFinalLineFeedKeepsIt)
{
    QByteArray original = DiskFixture::read(GetParam());
    while (original.endsWith('\n'))
        original.chop(1);
    // The file now has a second memory_limit after the shipped one, on a last line without a line
    // feed.
    original += "\r\nmemory_limit = 99M";
    const QString path = disk.write("php.ini", original);
    auto snapshot = PhpConfigurationFile::fromFilePath(disk.container.get(), path);
    auto file = std::make_shared<PhpConfigurationFile>(disk.container.get(), *snapshot);
    kwtest::runTask(file->replace("memory_limit", "300M"));

    QByteArray expected = original;
    // Only the "99M" at the very end is exchanged. The shipped memory_limit line higher up must
    // stay as it is, so the replacement has to hit the last occurrence, which is also the one PHP
    // obeys.
    expected.chop(3);
    expected += "300M";
    EXPECT_EQ(DiskFixture::read(path), expected);
    EXPECT_EQ(phptest::phpIniValue(path, "memory_limit"), "300M");
}

INSTANTIATE_TEST_SUITE_P(Debian, ShippedPhpIni, ::testing::ValuesIn(shipped),
                         [](const auto& info) { return std::string(info.index == 0 ? "production" : "development"); });
