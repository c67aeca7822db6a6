/*
 * Exercises how a line of a PHP configuration file is recognised as an extension line and how
 * toggling it rewrites the file. The expression in PhpExtension::pattern is compared with a
 * plainer one, and then the reader behind isExtensionLine and the constructor is compared with
 * that expression on awkward, systematic and random lines. The toggle tests go from disk to model
 * and back: write a php.ini, load it, run the toggle as a task, then compare the file's bytes and
 * the model's state. Asynchronous edits have to finish before either is looked at.
 */
#include "PhpTestSupport.h"

#include "menu/MainMenu.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "support/ReaderAgreement.h"
#include "support/ScopedRunPolicy.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using phptest::DiskFixture;

namespace {

const char* const xdebugSo = "/usr/lib/php/20220829/xdebug.so";
const char* const calendarSo = "/usr/lib/php/20220829/calendar.so";

// The result of fromFilePath is dereferenced without a check, so the file has to be written before
// this is called. Shared ownership lets a coroutine keep the model alive while its edits are
// pending.
std::shared_ptr<PhpConfigurationFile> load(Container* container, const QString& path)
{
    return std::make_shared<PhpConfigurationFile>(container, *PhpConfigurationFile::fromFilePath(container, path));
}

// Gives the first match in file order, or null when there is none, so callers assert before using
// it. The returned pointer keeps the extension alive even after a reload has replaced the list in
// the file model.
std::shared_ptr<PhpExtension> named(const PhpConfigurationFile& file, const QString& name)
{
    for (const auto& e : file.extensions)
        if (e->name == name)
            return e;
    return nullptr;
}

} // namespace

TEST(PhpExtensionLines, RecognisesEveryFormTheConfigurationFilesUse)
{
    struct Case
    {
        const char* line;
        const char* name; // nullptr: not an extension line
        bool enabled;
    };
    // One optional blank may follow ";" and one may stand on each side of "="; a second one either
    // spoils the line or falls into the name. For "my.solr.so", taking out each ".so" also cuts
    // the start of ".solr", which leaves "my" and "lr", hence "mylr".
    const Case cases[] = {
        {"extension=\"xdebug.so\"", "xdebug", true},
        {"extension=xdebug.so", "xdebug", true},
        {"zend_extension=\"/opt/homebrew/lib/php/opcache.so\"", "opcache", true},
        {"zend_extension=/usr/lib/php/20220829/xdebug.so", "xdebug", true},
        {";extension=\"redis.so\"", "redis", false},
        {"; extension=redis.so", "redis", false},
        {";zend_extension=/usr/lib/php/20220829/xdebug.so", "xdebug", false},
        {"; zend_extension = \"opcache.so\"", "opcache", false},
        {"extension = imagick.so", "imagick", true},
        {"extension =imagick.so", "imagick", true},
        {"extension\t=\timagick.so", "imagick", true},
        {"extension=/usr/lib/php/ext/my.solr.so", "mylr", true}, // every ".so" goes
        {"extension=\"/path with blanks/ext.so\"", "ext", true},
        {"extension=xdebug.so\r", "xdebug", true}, // a CRLF file's line
        {"extension=bz2", nullptr, false},
        {"extension  = redis.so", nullptr, false},
        {"extension=  redis.so", " redis", true}, // the second blank already belongs to the name
        {" extension=redis.so", nullptr, false},
        {";;extension=redis.so", nullptr, false},
        {";  extension=redis.so", nullptr, false},
        {"extension=redis.so ; comment", nullptr, false},
        {"extension=redis.so\"x", nullptr, false},
        {"extension=.so", nullptr, false},
        {"Extension=redis.so", nullptr, false},
        {"extensions=redis.so", nullptr, false},
        {"extension_dir=/usr/lib/php/ext.so", nullptr, false},
        {"extension=redis.so\rjunk", nullptr, false},
        {"", nullptr, false},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(PhpExtension::isExtensionLine(line), c.name != nullptr) << c.line;
        if (!c.name)
            continue;
        PhpExtension extension(nullptr, line, "/etc/php.ini");
        EXPECT_EQ(extension.name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(extension.enabled, c.enabled) << c.line;
        // The raw line is kept whole, including the carriage return of a CRLF line, although the
        // name is read without it.
        EXPECT_EQ(extension.line, line);
    }
}

TEST(PhpExtensionLines, TheFastFormAgreesWithTheTextbookExpression)
{
    // The textbook form nests repetition, which backtracks for ever on long lines with many "/";
    // ours must accept exactly the same lines.
    const QRegularExpression textbook(
        R"re(^(extension|zend_extension|;(\s?)extension|;(\s?)zend_extension)(\s?)(=)(\s?)(?<name>["]?(?:\/?.\/?)+(?:\.so)"?)$)re");
    const QStringList heads{"extension", "zend_extension", ";extension", "; extension", ";\tzend_extension",
                            ";  extension", " extension", "extensio"};
    const QStringList joins{"=", " =", "= ", " = ", "  =", "=  "};
    const QStringList names{"x.so", "\"x.so\"", "\"x.so", "x.so\"", "/a/b/x.so", "a//b.so/", "/.so", ".so",
                            "x.so ;c", "x.sox", "\"\".so", "x.so.so", "x", "/", "a/b/c.so\"\""};
    // Counts the combinations so that an edited list cannot quietly shrink the comparison: 8
    // heads, 6 joins and 15 names make 720 lines.
    int compared = 0;
    for (const QString& h : heads)
        for (const QString& j : joins)
            for (const QString& n : names) {
                const QString line = h + j + n;
                // Both expressions are compiled with the default options, so "\s" means the same
                // blanks on either side and a difference can only come from their structure.
                const QRegularExpressionMatch ours = QRegularExpression(PhpExtension::pattern).match(line);
                const QRegularExpressionMatch theirs = textbook.match(line);
                ASSERT_EQ(ours.hasMatch(), theirs.hasMatch()) << line.toStdString();
                if (ours.hasMatch()) {
                    EXPECT_EQ(ours.captured("name"), theirs.captured("name")) << line.toStdString();
                }
                ++compared;
            }
    EXPECT_EQ(compared, 8 * 6 * 15);
}

TEST(PhpExtensionLines, ALongLineWithManyFoldersIsDecidedAtOnce)
{
    // The folders add 4000 characters, and the trailing comment makes the line fail only at its
    // end. That is the costly case for nested repetition, which can divide the same folders in
    // very many ways before it gives up.
    QString line = "extension=";
    for (int i = 0; i < 2000; ++i)
        line += "/d";
    line += ".so ; trailing comment";
    EXPECT_FALSE(PhpExtension::isExtensionLine(line));
    // With the comment cut off, the same path ends in ".so" and is accepted, so the refusal above
    // was due to the trailing text and not to the length.
    line.chop(QStringLiteral(" ; trailing comment").size());
    EXPECT_TRUE(PhpExtension::isExtensionLine(line));
}

TEST(PhpExtensionLines, FileNameAndLinesWithoutAName)
{
    EXPECT_EQ(PhpExtension(nullptr, "extension=a.so", "/opt/homebrew/etc/php/8.3/conf.d/ext-opcache.ini").fileNameOnly(),
              "ext-opcache.ini");
    // A path with no part between its slashes has no last component, so the name falls back to
    // "php.ini".
    EXPECT_EQ(PhpExtension(nullptr, "extension=a.so", "").fileNameOnly(), "php.ini");
    EXPECT_EQ(PhpExtension(nullptr, "extension=a.so", "///").fileNameOnly(), "php.ini");
    // Nothing is left of the name part; the line is still listed, without a name.
    ASSERT_TRUE(PhpExtension::isExtensionLine("extension=\"/.so\""));
    // Without the quotes and ".so" only "/" remains, and splitting that gives no part to use as a
    // name.
    EXPECT_EQ(PhpExtension(nullptr, "extension=\"/.so\"", "/x.ini").name, "");
}

TEST(PhpExtensionLines, AreListedInLineOrderWithTheirPositions)
{
    // Positions count from zero over all lines, not just the extension lines: "[PHP]" is 0 and "x
    // = 1" is 2, so the two extensions stand at 1 and 3.
    const auto found = PhpExtension::from(nullptr, {"[PHP]", "extension=a.so", "x = 1", ";zend_extension=b.so"}, "/f.ini");
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0]->name, "a");
    EXPECT_EQ(found[0]->lineIndex, 1);
    EXPECT_EQ(found[1]->name, "b");
    EXPECT_EQ(found[1]->lineIndex, 3);
    EXPECT_EQ(found[1]->file, "/f.ini");
}

namespace {

using namespace kwtest::agreement;

// Whether a line is listed and the name it gives, as the program read lines with
// PhpExtension::pattern: isExtensionLine's first test (unchanged), then the expression.
std::pair<bool, QString> readWithTheExpression(const QString& line)
{
    // Static, so the expression is compiled once for the many lines compared. The Unicode option
    // widens "\s" beyond the ASCII blanks, which the tests with unusual blanks depend on.
    static const QRegularExpression expression(PhpExtension::pattern,
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Steps over one ";" and at most one blank, then wants a keyword straight away. In ";
    // extension=a.so" the index stops at 2, on the second blank, and the line is refused.
    const auto mayBeExtensionLine = [](QStringView line) {
        qsizetype i = 0;
        if (line.startsWith(QLatin1Char(';'))) {
            i = 1;
            if (i < line.size() && line[i].isSpace())
                ++i;
        }
        // The length is tested first because an empty line or a lone ";" leaves the index at the
        // end, where there is no character to look at.
        if (i >= line.size() || (line[i] != QLatin1Char('e') && line[i] != QLatin1Char('z')))
            return false;
        const QStringView rest = line.sliced(i);
        return rest.startsWith(u"extension") || rest.startsWith(u"zend_extension");
    };
    const QRegularExpressionMatch match = expression.match(line);
    // Without a match captured() gives an empty string, so the name is empty too. The name does
    // not depend on the first test: a line which that test refuses can still carry a name from the
    // expression.
    QString path = match.captured(QStringLiteral("name"));
    path.remove(QLatin1Char('"'));
    path.remove(QStringLiteral(".so"));
    // Skipping empty parts makes doubled and trailing slashes harmless: "a//b.so/" becomes "a//b/"
    // and then "a" and "b", so the name is "b".
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return {mayBeExtensionLine(line) && match.hasMatch(), pieces.isEmpty() ? QString() : pieces.last()};
}

// The object is constructed for refused lines as well, so the constructor has to cope with any
// text and not just with lines isExtensionLine accepts.
std::pair<bool, QString> readByHand(const QString& line)
{
    return {PhpExtension::isExtensionLine(line), PhpExtension(nullptr, line, QStringLiteral("/x.ini")).name};
}

bool listed(const std::pair<bool, QString>& reading)
{
    return reading.first;
}

} // namespace

TEST(PhpExtensionReader, ReadsAwkwardLinesAsTheExpressionDid)
{
    // The seeds sit on the edge between accepted and refused. In "extension= .so" the optional
    // blank has to count as part of the name, because some character must stand before ".so";
    // "extension=.so" has none and is refused.
    const QStringList lines = trickyVariants({
        "extension=xdebug.so",
        "; zend_extension = \"/opt/x/opcache.so\"",
        ";extension=\"redis.so\"\r",
        "extension=  redis.so",
        "extension= .so",
        "extension=\t\".so\"",
        "extension=\".so\"",
        "extension=\"\".so\"",
        "extension=a.so\"\"",
        "extension=.so",
        "extension=.so\"",
        "extension=a.so\r\n",
        "extension=redis.so ; comment",
        "extension=/usr/lib/php/ext/my.solr.so",
        "extension=x\ty.so",
        QString("zend_extension") + QChar(0x3000) + "=" + QChar(0x3000) + "a.so",
        QString(";") + QChar(0x180E) + "extension=a.so", // a blank to the expression, not to QChar::isSpace
        QString("extension=") + QChar(0x2028) + "a.so" + QChar(0x2029),
    });
    const int accepted = expectAgreement(lines, readByHand, readWithTheExpression, listed);
    // Two readers that refused everything would agree as well, so more than a tenth of the lines
    // must be accepted for the agreement to mean something.
    EXPECT_GT(accepted, lines.size() / 10);
}

TEST(PhpExtensionReader, TakesEachCharacterAtEachPlaceAsTheExpressionDid)
{
    // The blanks are Unicode's: every code unit where one decides (after ";" isExtensionLine's own
    // first test has its say too), and the units classes tell apart at the other places.
    const QStringList lines = everyUnitBetween({{";", "extension=a.so"}}, allUnits()) +
                              everyUnitBetween({
                                  {"zend_extension", "=a.so"},
                                  {"extension=", ".so"},
                                  {"extension=", "a.so"},
                                  {"extension=a", ".so"},
                                  {"extension=a", ".so\""},
                                  {"extension=a.so", ""},
                                  {"extension=a.so", "\n"},
                              });
    // The returned count is not checked: after ";" only a blank keeps the line an extension line,
    // so refusals far outnumber acceptances here.
    expectAgreement(lines, readByHand, readWithTheExpression, listed);
}

TEST(PhpExtensionReader, ReadsSeededRandomLinesAsTheExpressionDid)
{
    // ".s" and "o" are separate pieces so that the ending can also come together from fragments,
    // next to the ready-made ".so".
    QStringList pieces{"extension", "zend_extension", ";", "=", " ", "\t", "\"", "/", ".so", ".s", "o", "a",
                       "x.so"};
    pieces << awkwardPieces();
    const QStringList starts{
        "extension=a.so",
        "; zend_extension = \"/p/x.so\"",
        ";extension=\"a.so\"\r",
        "extension= .so",
        "extension=\t\".so\"",
        "zend_extension=/a/b.so\n",
        QString(";") + QChar(0xA0) + "extension=a.so",
    };
    const QStringList lines = randomTexts(20240611, 40000, pieces, 10, starts);
    const int accepted = expectAgreement(lines, readByHand, readWithTheExpression, listed);
    EXPECT_GT(accepted, lines.size() / 20);
}

// GoogleTest constructs a new fixture object for each test, so no test uses the disk or container
// object of another.
class PhpExtensionToggle : public ::testing::Test
{
protected:
    DiskFixture disk;
};

// Disabling puts "; " before the line, while enabling takes away the ";" and a blank after it if
// there is one. The file is read after each step, since the object's state alone would not prove
// the write.
TEST_F(PhpExtensionToggle, CommentsAndUncommentsTheLineInBothDirections)
{
    const QString path = disk.write("php.ini", "[PHP]\nextension=\"xdebug.so\"\n;zend_extension=/x/opcache.so\n");
    auto file = load(disk.container.get(), path);
    auto xdebug = named(*file, "xdebug");
    auto opcache = named(*file, "opcache");
    ASSERT_TRUE(xdebug && opcache);
    EXPECT_TRUE(xdebug->enabled);
    EXPECT_FALSE(opcache->enabled);

    EXPECT_TRUE(kwtest::runTask(xdebug->toggle()));
    EXPECT_FALSE(xdebug->enabled);
    EXPECT_EQ(xdebug->line, "; extension=\"xdebug.so\"");
    EXPECT_EQ(DiskFixture::read(path), "[PHP]\n; extension=\"xdebug.so\"\n;zend_extension=/x/opcache.so\n");

    EXPECT_TRUE(kwtest::runTask(opcache->toggle()));
    EXPECT_TRUE(opcache->enabled);
    EXPECT_EQ(DiskFixture::read(path), "[PHP]\n; extension=\"xdebug.so\"\nzend_extension=/x/opcache.so\n");

    EXPECT_TRUE(kwtest::runTask(xdebug->toggle()));
    EXPECT_TRUE(kwtest::runTask(opcache->toggle()));
    // A round trip need not restore the bytes: opcache began as ";zend_extension" and comes back
    // as "; zend_extension", because disabling writes the blank.
    EXPECT_EQ(DiskFixture::read(path), "[PHP]\nextension=\"xdebug.so\"\n; zend_extension=/x/opcache.so\n");
    EXPECT_TRUE(xdebug->enabled);
    EXPECT_FALSE(opcache->enabled);
}

TEST_F(PhpExtensionToggle, ChangesOnlyTheOneLineItStandsFor)
{
    // The same text stands inside other lines; none of them may change.
    const QByteArray original = "extension=\"xdebug.so\"\r\n"
                                "zend_extension=\"xdebug.so\"\r\n"
                                ";extension=\"xdebug.so\"\r\n"
                                "xdebug.note = extension=\"xdebug.so\"\r\n"
                                "extension=\"xdebug.so\"";
    const QString path = disk.write("php.ini", original);
    auto file = load(disk.container.get(), path);
    ASSERT_EQ(file->extensions.size(), 4);
    auto first = file->extensions[0];
    auto last = file->extensions[3];
    ASSERT_EQ(first->lineIndex, 0);
    ASSERT_EQ(last->lineIndex, 4);

    EXPECT_TRUE(kwtest::runTask(first->toggle()));
    EXPECT_EQ(DiskFixture::read(path), "; extension=\"xdebug.so\"\r\n"
                                       "zend_extension=\"xdebug.so\"\r\n"
                                       ";extension=\"xdebug.so\"\r\n"
                                       "xdebug.note = extension=\"xdebug.so\"\r\n"
                                       "extension=\"xdebug.so\"");
    // The last line has no line ending, and the edit must not add one.
    EXPECT_TRUE(kwtest::runTask(last->toggle()));
    EXPECT_EQ(DiskFixture::read(path), "; extension=\"xdebug.so\"\r\n"
                                       "zend_extension=\"xdebug.so\"\r\n"
                                       ";extension=\"xdebug.so\"\r\n"
                                       "xdebug.note = extension=\"xdebug.so\"\r\n"
                                       "; extension=\"xdebug.so\"");
}

TEST_F(PhpExtensionToggle, ChecksTheLineAgainstTheFileAsItIsNow)
{
    const QString path = disk.write("php.ini", "extension=a.so\nextension=b.so\n");
    auto file = load(disk.container.get(), path);
    auto a = named(*file, "a");
    auto b = named(*file, "b");

    // A line added above moves b down: b is still found where it now stands, once.
    disk.write("php.ini", "; note\nextension=a.so\nextension=b.so\n");
    EXPECT_TRUE(kwtest::runTask(b->toggle()));
    EXPECT_EQ(DiskFixture::read(path), "; note\nextension=a.so\n; extension=b.so\n");
    // The object takes over the position where it found its line, 1 becoming 2, so that its next
    // toggle starts from the right place.
    EXPECT_EQ(b->lineIndex, 2);

    // a was commented out by hand: the object's line is gone, so nothing is touched.
    disk.write("php.ini", "; note\n;extension=a.so\n; extension=b.so\n");
    // The log goes to standard output, so the capture must begin before the toggle and end before
    // another capture starts.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kwtest::runTask(a->toggle()));
    const std::string log = testing::internal::GetCapturedStdout();
    // A failed toggle leaves the object as it was, even though the line in the file is now
    // commented out.
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(DiskFixture::read(path), "; note\n;extension=a.so\n; extension=b.so\n");
    EXPECT_NE(log.find("[E] Could not toggle the extension line `extension=a.so`"), std::string::npos) << log;

    // The same line twice and neither at the known place: which one is meant is unknown.
    disk.write("php.ini", "x\ny\nz\nextension=c.so\nextension=c.so\n");
    PhpExtension c(disk.container.get(), "extension=c.so", path, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kwtest::runTask(c.toggle()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DiskFixture::read(path), "x\ny\nz\nextension=c.so\nextension=c.so\n");
}

TEST_F(PhpExtensionToggle, ATogglePreservesOtherEditsAndRefreshesTheFileModel)
{
    const QString path = disk.write("php.ini", "memory_limit = 128M\nextension=a.so\n");
    auto file = load(disk.container.get(), path);
    auto a = named(*file, "a");
    kwtest::runTask(file->replace("memory_limit", "1G"));
    // `a` was made before the replacement; its edit still starts from the file as it is.
    EXPECT_TRUE(kwtest::runTask(a->toggle()));
    EXPECT_EQ(DiskFixture::read(path), "memory_limit = 1G\n; extension=a.so\n");
    // The toggle went through the extension object, yet the file model follows: a commented line
    // is no longer a setting, but it stays listed as a disabled extension.
    EXPECT_FALSE(file->has("extension"));
    ASSERT_EQ(file->extensions.size(), 1);
    EXPECT_FALSE(file->extensions[0]->enabled);
    EXPECT_EQ(file->lines[1], "; extension=a.so");
}

namespace {

// Both parameters are taken by value because the coroutine suspends; its frame then owns them
// until the last edit is done.
QCoro::Task<QByteArray> editsStartedTogether(std::shared_ptr<PhpConfigurationFile> file, QString path)
{
    // None of these awaits another before it starts; each must still see the others' changes.
    // The reloads after the replacements drop the extension objects whose toggles are still
    // waiting, and the last edit is such a toggle: the model must still end up as the file is.
    auto limit = file->replace(QStringLiteral("memory_limit"), QStringLiteral("1G"));
    auto toggleA = file->extensions[0]->toggle();
    auto upload = file->replace(QStringLiteral("upload_max_filesize"), QStringLiteral("64M"));
    auto toggleB = file->extensions[1]->toggle();
    auto toggleC = file->extensions[2]->toggle();
    // The tasks were started by the calls above, so awaiting only collects them. Each one has to
    // be finished before the file is read, or a pending write would be missing from the result.
    co_await limit;
    co_await toggleA;
    co_await upload;
    co_await toggleB;
    co_await toggleC;
    co_return DiskFixture::read(path);
}

} // namespace

TEST_F(PhpExtensionToggle, EditsOfOneFileStartedTogetherAllSurvive)
{
    const QString path = disk.write(
        "php.ini", "memory_limit = 128M\nextension=a.so\n;extension=b.so\nupload_max_filesize = 2M\nextension=c.so\n");
    auto file = load(disk.container.get(), path);
    ASSERT_EQ(file->extensions.size(), 3);
    EXPECT_EQ(kwtest::runTask(editsStartedTogether(file, path)),
              "memory_limit = 1G\n; extension=a.so\nextension=b.so\nupload_max_filesize = 64M\n; extension=c.so\n");
    EXPECT_EQ(file->get("upload_max_filesize")->value, "64M");
    ASSERT_EQ(file->extensions.size(), 3);
    EXPECT_FALSE(file->extensions[0]->enabled);
    EXPECT_TRUE(file->extensions[1]->enabled);
    EXPECT_FALSE(file->extensions[2]->enabled);
    EXPECT_EQ(file->lines[4], "; extension=c.so");
}

TEST_F(PhpExtensionToggle, UnderTestsNoMenuRebuildIsAskedForOtherwiseOneIs)
{
    const QString path = disk.write("php.ini", "extension=a.so\n");
    auto file = load(disk.container.get(), path);
    int rebuilt = 0;
    // The menu object is shared and outlives the test. With the listener as context the connection
    // ends with it, and as it is declared after the counter it is destroyed first, so the lambda
    // cannot touch a dead variable.
    QObject listener;
    QObject::connect(&MainMenu::shared(), &MainMenu::rebuilt, &listener, [&rebuilt] { ++rebuilt; });

    EXPECT_TRUE(kwtest::runTask(file->extensions[0]->toggle()));
    // Events are processed for a while so that a rebuild queued by the toggle would have had the
    // chance to show up.
    kwtest::spinFor(50);
    EXPECT_EQ(rebuilt, 0);

    kwtest::ScopedRunPolicy notTesting(kwtest::ScopedRunPolicy::production);
    EXPECT_TRUE(kwtest::runTask(file->extensions[0]->toggle()));
    EXPECT_EQ(rebuilt, 0); // started as a task of its own, not inside the toggle
    // Waits for the separate task to run; the count must then be exactly one for the one toggle.
    kwtest::spinUntil([&] { return rebuilt > 0; });
    EXPECT_EQ(rebuilt, 1);
}

TEST_F(PhpExtensionToggle, RealPhpSeesTheChange)
{
    if (!QFile::exists(xdebugSo) || !QFile::exists(calendarSo) || !QFile::exists("/usr/bin/php8.2"))
        GTEST_SKIP() << "php8.2 with xdebug is not installed";
    const QString path = disk.write("php.ini", QByteArray("[PHP]\r\nmemory_limit = 128M\r\n;zend_extension=\"") + xdebugSo
                                                   + "\"\r\nextension=" + calendarSo + "\r\n");
    auto file = load(disk.container.get(), path);
    auto xdebug = named(*file, "xdebug");
    auto calendar = named(*file, "calendar");
    ASSERT_TRUE(xdebug && calendar);
    // PHP's view before any toggle is the baseline; without it the later checks could pass with
    // modules that were loaded or absent for other reasons.
    EXPECT_FALSE(phptest::phpLoads(path, "xdebug"));
    EXPECT_TRUE(phptest::phpLoads(path, "calendar"));

    EXPECT_TRUE(kwtest::runTask(xdebug->toggle()));
    EXPECT_TRUE(kwtest::runTask(calendar->toggle()));
    EXPECT_TRUE(phptest::phpLoads(path, "xdebug"));
    EXPECT_FALSE(phptest::phpLoads(path, "calendar"));

    EXPECT_TRUE(kwtest::runTask(xdebug->toggle()));
    EXPECT_TRUE(kwtest::runTask(calendar->toggle()));
    EXPECT_FALSE(phptest::phpLoads(path, "xdebug"));
    EXPECT_TRUE(phptest::phpLoads(path, "calendar"));
    // The calendar line returns to its first form, while the xdebug line gains the blank that
    // disabling writes after ";".
    EXPECT_EQ(DiskFixture::read(path), QByteArray("[PHP]\r\nmemory_limit = 128M\r\n; zend_extension=\"") + xdebugSo
                                           + "\"\r\nextension=" + calendarSo + "\r\n");
}
