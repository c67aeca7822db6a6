/*
 * Pins how ini text becomes sections, keys, values and line numbers, and how a whole-file model
 * answers lookups from them. Some tests hand a list of lines to the static parser and read the
 * nested map it returns. Others build a model from an in-memory snapshot and query it by key
 * alone, across sections. The helpers turn literals into those inputs and tell an absent key from
 * one whose value is empty.
 */
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Content = PhpConfigurationFile::Content;

// Splits at line feeds and keeps empty pieces, so text that ends in a line feed yields one extra
// empty line. Carriage returns stay on their lines, which lets the tests check that the parser
// copes with them.
QStringList linesOf(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// Returns nullopt when either the section or the key is absent. A plain value() lookup would give
// a default entry instead, and a missing key would then look like one with an empty value.
std::optional<QString> valueIn(const Content& content, const char* section, const char* key)
{
    const auto s = content.constFind(QString::fromUtf8(section));
    if (s == content.cend())
        return std::nullopt;
    const auto v = s->constFind(QString::fromUtf8(key));
    if (v == s->cend())
        return std::nullopt;
    return v->value;
}

// The path is just a label here, since the content comes from the snapshot's text.
std::unique_ptr<PhpConfigurationFile> modelOf(const char* text)
{
    return std::make_unique<PhpConfigurationFile>(nullptr,
                                                  PhpConfigurationFile::Snapshot{"/tmp/php.ini", QString::fromUtf8(text)});
}

} // namespace

TEST(PhpIniParsing, KeysBeforeAnyHeaderAreInMainAndALiteralMainHeaderAddsToIt)
{
    const Content content = PhpConfigurationFile::parse(linesOf("a = 1\n[PHP]\nb = 2\n[main]\nc = 3\n"));
    EXPECT_EQ(valueIn(content, "main", "a"), "1");
    EXPECT_EQ(valueIn(content, "PHP", "b"), "2");
    EXPECT_EQ(valueIn(content, "main", "c"), "3");
    // Two sections, not three: the literal [main] header joins the section that already holds a.
    EXPECT_EQ(content.size(), 2);
}

TEST(PhpIniParsing, LinesAndWhatTheyDefine)
{
    struct Case
    {
        const char* line;
        const char* key;   // nullptr: the line defines nothing
        const char* value;
    };
    // Comments are cut before the key is judged, and the blank before the marker survives. "key =
    // ;note" therefore leaves "key = " and defines an empty value, while "key =;note" leaves "key
    // =" and defines nothing. In "==a==b" the leading equals signs are skipped, the next one ends
    // the key a, and the rest, "=b", is the value.
    const Case cases[] = {
        {"memory_limit = 128M ; default", "memory_limit", "128M"},
        {"memory_limit=128M ; was 128M", "memory_limit", "128M"},
        {";memory_limit = 64M", nullptr, nullptr},
        {"error_log = \"/var/log/php errors.log\"", "error_log", "\"/var/log/php errors.log\""},
        {"a = b = c", "a", "b = c"},
        {"key = ;note", "key", ""},
        {"key =;note", nullptr, nullptr},
        {"key =", nullptr, nullptr},
        {"key", nullptr, nullptr},
        {"= value", nullptr, nullptr},
        {"==a==b", "a", "=b"},
        {"\t  upload_max_filesize\t=\t2M\t\r", "upload_max_filesize", "2M"},
        // Comment markers inside quotes are part of the value, as PHP reads it.
        {"url = \"http://x/#anchor\" # note", "url", "\"http://x/#anchor\""},
        {"path = \"a;b\"", "path", "\"a;b\""},
        {"path = 'a;b' ; c", "path", "'a;b'"},
        {"msg = \"say \\\"hi;\\\"\" ; c", "msg", "\"say \\\"hi;\\\"\""},
        {"# hash comment = 1", nullptr, nullptr},
        {"Key.With.Dots = On", "Key.With.Dots", "On"},
        {"sp ace = x", "sp ace", "x"},
    };
    for (const Case& c : cases) {
        const Content content = PhpConfigurationFile::parse({QString::fromUtf8(c.line)});
        if (!c.key) {
            EXPECT_TRUE(content.isEmpty()) << c.line;
            continue;
        }
        EXPECT_EQ(valueIn(content, "main", c.key), QString::fromUtf8(c.value)) << c.line;
        // Line indexes count from 0, and each case is a one-line input.
        EXPECT_EQ(content.value("main").value(c.key).lineIndex, 0) << c.line;
    }
}

TEST(PhpIniParsing, HeadersAreWholeTrimmedLinesInBrackets)
{
    // The header for Date has blanks before it and a carriage return after it, so it is recognized
    // only once the line is trimmed.
    const Content content = PhpConfigurationFile::parse(
        linesOf("[PHP] ; text\nx = 1\n  [Date]\r\ny = 2\n[]\nz = 3\n[Empty]\n[Last]\nw = 4"));
    // "[PHP] ; text" is no header, so x stays in main.
    EXPECT_EQ(valueIn(content, "main", "x"), "1");
    EXPECT_EQ(valueIn(content, "Date", "y"), "2");
    EXPECT_EQ(valueIn(content, "", "z"), "3");
    EXPECT_EQ(valueIn(content, "Last", "w"), "4");
    EXPECT_FALSE(content.contains("Empty")); // a section enters only with a key
    EXPECT_TRUE(PhpConfigurationFile::parse({}).isEmpty());
    EXPECT_TRUE(PhpConfigurationFile::parse({""}).isEmpty());
}

TEST(PhpIniParsing, KeysAreCaseSensitiveAndTheLaterLineWins)
{
    const Content content = PhpConfigurationFile::parse(linesOf("k = 1\nK = 2\nk = 3"));
    EXPECT_EQ(valueIn(content, "main", "k"), "3");
    // The entry carries the index of the winning line, 2, and not that of the first definition, 0.
    EXPECT_EQ(content.value("main").value("k").lineIndex, 2);
    EXPECT_EQ(valueIn(content, "main", "K"), "2");
}

TEST(PhpIniParsing, AKeyInTwoSectionsAnswersWithItsLastDefinitionInTheFile)
{
    // PHP itself lets the later line win, whatever the sections are called.
    for (const char* text : {"[A]\nxdebug.mode = debug\n[B]\nxdebug.mode = develop\n",
                             "[B]\nxdebug.mode = debug\n[A]\nxdebug.mode = develop\n",
                             "[zz]\nxdebug.mode = debug\n[aa]\nx = 1\n[main]\nxdebug.mode = develop\n"}) {
        // The section names run in both alphabetical orders, so a lookup that picked a section by
        // name instead of by line position would fail one of these texts.
        const auto model = modelOf(text);
        ASSERT_TRUE(model->has("xdebug.mode"));
        EXPECT_EQ(model->get("xdebug.mode")->value, "develop") << text;
    }
    EXPECT_FALSE(modelOf("x = 1")->has("y"));
    EXPECT_FALSE(modelOf("x = 1")->get("y").has_value());
}

TEST(PhpIniParsing, CommentStripping)
{
    // Whichever marker comes first ends the text, and the blank in front of it is kept.
    EXPECT_EQ(PhpConfigurationFile::stripComments("a = 1 # x ; y"), "a = 1 ");
    EXPECT_EQ(PhpConfigurationFile::stripComments("a = 1 ; x # y"), "a = 1 ");
    EXPECT_EQ(PhpConfigurationFile::stripComments("plain"), "plain");
}

TEST(PhpIniParsing, TheModelSplitsAtLineFeedsOnlyAndFindsItsExtensionLines)
{
    const auto model = modelOf("[PHP]\r\nextension=redis.so\r\n;zend_extension=opcache.so\n");
    // Joining these four entries with line feeds gives back the original text, carriage returns
    // included.
    EXPECT_EQ(model->lines, (QStringList{"[PHP]\r", "extension=redis.so\r", ";zend_extension=opcache.so", ""}));
    // The commented-out zend_extension line counts as an extension too, although parsing it as a
    // setting would define nothing.
    ASSERT_EQ(model->extensions.size(), 2);
    EXPECT_EQ(model->extensions[0]->name, "redis");
    EXPECT_EQ(model->extensions[0]->lineIndex, 1);
    EXPECT_EQ(model->extensions[1]->name, "opcache");
    // The carriage return kept in the stored line is gone from the parsed value.
    EXPECT_EQ(model->get("extension")->value, "redis.so");
}
