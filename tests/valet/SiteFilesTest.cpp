/*
 * Feeds short texts to the readers of a site's files and compares what comes back with tables of
 * expected PHP versions, proxy targets, domains and dependencies. Rows carry a name or text that
 * is printed on a mismatch, so a loop does not hide which row broke. The two nginx readers are
 * checked a second time against regular expressions kept here as the reference: siteFileReadings()
 * pairs each reader with its expression, and two tests run over that list, one with variants of
 * chosen texts and one with random texts. The last test detects project types on the in-memory
 * disk of ValetMachine.
 */
#include "ValetMachine.h"

#include "core/JsonDecodingError.h"
#include "support/ReaderAgreement.h"
#include "valet/ComposerJson.h"
#include "valet/NginxConfigurationFile.h"
#include "valet/ProjectTypeDetection.h"
#include "valet/RCFile.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

// A line counts by its first two pieces around =, both trimmed, the value also freed of its double
// quotes. Commented lines, lines without = and lines whose key or value is empty add no field.
TEST(RCFile, ReadsKeysAndValuesLineByLine)
{
    struct Case
    {
        const char* name;
        QString text;
        QMap<QString, QString> fields;
    };
    using Fields = QMap<QString, QString>;
    // The CRLF row follows from cutting at = while the text is still one line: the pieces are PHP,
    // 8.1\r\nOTHER and 1\r\n, and the third is dropped. OTHER thus ends up in the value of PHP and
    // is no field of its own.
    const std::vector<Case> cases = {
        {"quoted formula, empty and commented lines", QStringLiteral("PHP=\"php@8.2\"\n\n#PHP=php@7.4\n"),
         Fields{{QStringLiteral("PHP"), QStringLiteral("php@8.2")}}},
        {"further = pieces are dropped", QStringLiteral("A=B=C"),
         Fields{{QStringLiteral("A"), QStringLiteral("B")}}},
        {"blanks around key and quoted value", QStringLiteral("  KEY \t=  \"a b\" "),
         Fields{{QStringLiteral("KEY"), QStringLiteral("a b")}}},
        {"a later key replaces", QStringLiteral("PHP=8.1\nPHP=8.3\n"),
         Fields{{QStringLiteral("PHP"), QStringLiteral("8.3")}}},
        {"CRLF keeps one line", QStringLiteral("PHP=8.1\r\nOTHER=1\r\n"),
         Fields{{QStringLiteral("PHP"), QStringLiteral("8.1\r\nOTHER")}}},
        {"lines without = and empty values", QStringLiteral("just text\nKEY=\n===\n"), Fields{}},
    };
    for (const Case& c : cases) {
        const RCFile file = RCFile::parse(c.text);
        EXPECT_EQ(file.fields, c.fields) << c.name;
        // parse() is given text and no file, so there is no path to report.
        EXPECT_FALSE(file.path.has_value());
    }
}

TEST(ComposerJson, ChoosesThePlatformVersionOverTheRequiredOne)
{
    struct Case
    {
        const char* name;
        const char* json;
        QString constraint;
        PhpVersionSource source;
        QStringList notable;
    };
    // A key holding null is read like a missing key. An empty platform object gives no version,
    // yet notable packages under require are still found.
    const std::vector<Case> cases = {
        {"require",
         R"({"require": {"php": "^8.1", "laravel/framework": "^11.0", "spatie/other": "^1"}})",
         QStringLiteral("^8.1"),
         PhpVersionSource::require,
         {QStringLiteral("laravel/framework"), QStringLiteral("php")}},
        {"platform first",
         R"({"config": {"platform": {"php": "8.2.0"}, "sort": true}, "require": {"php": "^8.1"}})",
         QStringLiteral("8.2.0"),
         PhpVersionSource::platform,
         {QStringLiteral("php")}},
        {"no require", R"({"name": "x/y"})", QStringLiteral("???"), PhpVersionSource::unknown, {}},
        {"nulls are absent",
         R"({"require": null, "config": null})",
         QStringLiteral("???"),
         PhpVersionSource::unknown,
         {}},
        {"platform without php",
         R"({"config": {"platform": {}}, "require": {"statamic/cms": "^5"}})",
         QStringLiteral("???"),
         PhpVersionSource::unknown,
         {QStringLiteral("statamic/cms")}},
    };
    for (const Case& c : cases) {
        const ComposerJson json = ComposerJson::fromJson(QByteArray(c.json));
        EXPECT_EQ(json.getPhpVersion(), std::make_pair(c.constraint, c.source)) << c.name;
        // spatie/other is required in the first row but is not notable, so it must not show up.
        // Order counts in this comparison: laravel/framework is expected before php although the
        // JSON names php first.
        EXPECT_EQ(json.getNotableDependencies().keys(), c.notable) << c.name;
    }
}

TEST(ComposerJson, AFieldOfAnotherTypeFailsTheWholeFile)
{
    // The version must be JSON text: the number 8.2 throws, while the string 8.2.0 is read in the
    // test above. [1, 2] is valid JSON but no object, and require-dev has its type checked too.
    for (const char* json :
         {R"({"require": []})", R"({"config": {"platform": {"php": 8.2}}})", R"({"require": {"php": 8}})",
          R"([1, 2])", "not json", R"({"require-dev": "x"})"})
        EXPECT_THROW(ComposerJson::fromJson(QByteArray(json)), JsonDecodingError) << json;
}

// The last dot of the file name splits it: my.shop.test gives my.shop and test. The folders before
// the name play no part, though .config has a dot as well. A name with no dot serves as both
// domain and tld.
TEST(NginxConfigurationFile, DomainAndTopLevelDomainComeFromTheFileName)
{
    struct Case
    {
        QString path;
        QString domain;
        QString tld;
    };
    // Removing .test wherever it occurs would turn my.testing.test into mying and a.test.b.test
    // into a.b.
    const std::vector<Case> cases = {
        {QStringLiteral("/Users/jane/.config/valet/Nginx/shop.test"), QStringLiteral("shop"),
         QStringLiteral("test")},
        {QStringLiteral("my.shop.test"), QStringLiteral("my.shop"), QStringLiteral("test")},
        {QStringLiteral("shop"), QStringLiteral("shop"), QStringLiteral("shop")},
        // The suffix comes off once, at the end only.
        {QStringLiteral("my.testing.test"), QStringLiteral("my.testing"), QStringLiteral("test")},
        {QStringLiteral("a.test.b.test"), QStringLiteral("a.test.b"), QStringLiteral("test")},
    };
    for (const Case& c : cases) {
        // No contents are passed, as both fields are filled from the path alone.
        const NginxConfigurationFile file(c.path, std::nullopt);
        EXPECT_EQ(file.domain, c.domain) << c.path.toStdString();
        EXPECT_EQ(file.tld, c.tld) << c.path.toStdString();
    }
}

TEST(NginxConfigurationFile, FindsTheProxyTarget)
{
    struct Case
    {
        const char* name;
        std::optional<QString> contents;
        std::optional<QString> proxy;
    };
    // The target ends at the first semicolon, so an address in a comment behind it is not taken. A
    // path survives without its closing slash. $upstream has neither scheme nor host, so it counts
    // as no proxy.
    const std::vector<Case> cases = {
        {"port and slash", QStringLiteral("location / {\n    proxy_pass http://127.0.0.1:8080/;\n}"),
         QStringLiteral("http://127.0.0.1:8080")},
        {"no port", QStringLiteral("proxy_pass http://localhost;"), QStringLiteral("http://localhost")},
        {"with a path", QStringLiteral("proxy_pass https://127.0.0.1:5173/app/;"),
         QStringLiteral("https://127.0.0.1:5173/app")},
        {"comment after the semicolon",
         QStringLiteral("proxy_pass http://127.0.0.1:8080; # old: http://x:9;"),
         QStringLiteral("http://127.0.0.1:8080")},
        {"ordinary site file", QStringLiteral("server {\n    fastcgi_pass unix:/x/valet.sock;\n}"),
         std::nullopt},
        {"not an address", QStringLiteral("proxy_pass $upstream;"), std::nullopt},
        {"target on the next line", QStringLiteral("proxy_pass\nhttp://127.0.0.1:80;"), std::nullopt},
        {"no contents", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        NginxConfigurationFile file(QStringLiteral("shop.test"), c.contents);
        EXPECT_EQ(file.proxy(), c.proxy) << c.name;
    }
}

// A version without a dot is split after its first digit, 81 becoming 8.1. With a dot, the digits
// on both sides are kept: cutting the minor to one digit would make 8.10 the same as 8.1.
TEST(NginxConfigurationFile, ReadsTheIsolatedVersionWithEveryDigit)
{
    struct Case
    {
        QString marker;
        std::optional<QString> version;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("# ISOLATED_PHP_VERSION=php@8.1\n"), QStringLiteral("8.1")},
        {QStringLiteral("# ISOLATED_PHP_VERSION=81\n"), QStringLiteral("8.1")},
        {QStringLiteral("# ISOLATED_PHP_VERSION=php8.3\n"), QStringLiteral("8.3")},
        {QStringLiteral("# ISOLATED_PHP_VERSION=php@8.10\n"), QStringLiteral("8.10")},
        {QStringLiteral("# ISOLATED_PHP_VERSION=10.1\n"), QStringLiteral("10.1")},
        {QStringLiteral("# nothing isolated here\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        NginxConfigurationFile file(QStringLiteral("shop.test"), c.marker + QStringLiteral("server {}\n"));
        EXPECT_EQ(file.isolatedVersion(), c.version) << c.marker.toStdString();
    }
}

namespace {

using namespace kwtest::agreement;

// proxy() as it read a site file with its expression.
std::optional<QString> proxyWithTheExpression(const QString& contents)
{
    static const QRegularExpression line(QStringLiteral("proxy_pass[ \\t]+([^;\\n]*);"));
    // Just the first match is judged. When it holds no address, a good proxy_pass further on is
    // not tried.
    const QRegularExpressionMatch match = line.match(contents);
    if (!match.hasMatch())
        return std::nullopt;
    QString target = match.captured(1).trimmed();
    while (target.endsWith(QLatin1Char('/')))
        target.chop(1);
    // The parsed address only decides whether there is a proxy. What is returned is the text, so
    // QUrl cannot change its spelling.
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return target;
    return std::nullopt;
}

// isolatedVersion() as it read a site file with its two expressions.
std::optional<QString> isolatedVersionWithTheExpressions(const QString& contents)
{
    // Runs over the whole text before the dotless form gets a turn. A dotted version later in the
    // file therefore wins over an earlier dotless one: php81 followed by a marker with 7.4 gives
    // 7.4. \d means 0 to 9 here, because UseUnicodePropertiesOption is not set.
    static const QRegularExpression dotted(
        QStringLiteral("ISOLATED_PHP_VERSION=(?:php)?@?(?<major>\\d+)\\.(?<minor>\\d+)"));
    // One digit for the major and at least one for the minor: 81 gives 8.1 and 810 gives 8.10,
    // while a lone 8 has no minor and does not match.
    static const QRegularExpression dotless(
        QStringLiteral("ISOLATED_PHP_VERSION=(?:php)?@?(?<major>\\d)(?<minor>\\d+)"));
    QRegularExpressionMatch match = dotted.match(contents);
    if (!match.hasMatch())
        match = dotless.match(contents);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(QStringLiteral("major")) + QLatin1Char('.') +
           match.captured(QStringLiteral("minor"));
}

// Wraps the member call in the signature of the expression's function, so both fit the pointers in
// SiteFileReading. The file name has no bearing on the result, since the proxy is read from the
// contents.
std::optional<QString> proxyByHand(const QString& contents)
{
    NginxConfigurationFile file(QStringLiteral("shop.test"), contents);
    return file.proxy();
}

// Builds a new file object for each text, so no result can carry over from one text to the next.
std::optional<QString> isolatedVersionByHand(const QString& contents)
{
    NginxConfigurationFile file(QStringLiteral("shop.test"), contents);
    return file.isolatedVersion();
}

// Tells expectAgreement() which answers count as a value.
bool found(const std::optional<QString>& value)
{
    return value.has_value();
}

// One reader, its reference and the material for test texts. An entry added to siteFileReadings()
// is picked up by both tests that loop over it.
struct SiteFileReading
{
    const char* name;
    std::optional<QString> (*ours)(const QString&);
    std::optional<QString> (*reference)(const QString&);
    QStringList examples;
    QList<std::pair<QString, QString>> decidingPlaces;
    // Fragments for the random texts, with near misses such as proxy_pas and ph among them.
    QStringList pieces;
};

std::vector<SiteFileReading> siteFileReadings()
{
    // This digit lies outside the basic plane and takes two UTF-16 units in a QString. Unicode
    // calls it a digit but \d does not, so a reader that asks Unicode would differ from the
    // expression.
    const QString mathematicalDigitOne = QString::fromUcs4(U"\U0001D7CF");
    return {
        {"proxy",
         proxyByHand,
         proxyWithTheExpression,
         {"proxy_pass http://a.test;", "server {\n    proxy_pass\thttp://127.0.0.1:8080/;\n}",
          "proxy_pass;proxy_pass https://x;", "proxy_pass\nproxy_pass http://h;",
          "proxy_passproxy_pass  http://h/ ;", "proxy_pass http://h\n;proxy_pass http://i;",
          "proxy_pass  \t ;", "xproxy_pass http://h:1;;"},
         {{"proxy_pass", "http://h;"}, {"proxy_pass http://h", ";"}, {"proxy_pass http://", "h;"}},
         {"proxy_pass", " ", "\t", ";", "\n", "http://h", "https://a.b:8", "http://127.0.0.1:8080/", "/", "x",
          "proxy_pas", "#"}},
        {"isolated version",
         isolatedVersionByHand,
         isolatedVersionWithTheExpressions,
         {"# ISOLATED_PHP_VERSION=php@8.2\n", "ISOLATED_PHP_VERSION=81",
          "ISOLATED_PHP_VERSION=php81 ISOLATED_PHP_VERSION=7.4",
          "ISOLATED_PHP_VERSION=81 ISOLATED_PHP_VERSION=72", "ISOLATED_PHP_VERSION=@10.12",
          "ISOLATED_PHP_VERSION=8.ISOLATED_PHP_VERSION=9", "ISOLATED_PHP_VERSION=php@",
          "ISOLATED_PHP_VERSION=@php8.1", "ISOLATED_PHP_VERSION=phpphp8.1",
          "ISOLATED_PHP_VERSION=8" + mathematicalDigitOne},
         {{"ISOLATED_PHP_VERSION=", "8.1"},
          {"ISOLATED_PHP_VERSION=8", "1"},
          {"ISOLATED_PHP_VERSION=8.", "1"},
          {"ISOLATED_PHP_VERSION=php", "8"}},
         {"ISOLATED_PHP_VERSION=", "ISOLATED_PHP_VERSION", "=", "php", "ph", "@", "8", "1", "0", "12", ".",
          "x", "\n", units({0x0663}), units({0xFF11}), mathematicalDigitOne}},
    };
}

} // namespace

TEST(NginxConfigurationFileReader, ReadsAwkwardFilesAsTheExpressionsDid)
{
    for (const SiteFileReading& reading : siteFileReadings()) {
        SCOPED_TRACE(reading.name);
        // The deciding places add what whole examples can miss: one unexpected character at the
        // very spot where a match is won or lost.
        const QStringList files = trickyVariants(reading.examples) + everyUnitBetween(reading.decidingPlaces);
        expectAgreement(files, reading.ours, reading.reference, found);
    }
}

TEST(NginxConfigurationFileReader, ReadsSeededRandomFilesAsTheExpressionsDid)
{
    for (const SiteFileReading& reading : siteFileReadings()) {
        SCOPED_TRACE(reading.name);
        // The reading's own pieces go in because a marker such as ISOLATED_PHP_VERSION= would
        // hardly arise from random characters.
        const QStringList files =
            randomTexts(20240612, 30000, reading.pieces + awkwardPieces(), 12, reading.examples);
        const int withValue = expectAgreement(files, reading.ours, reading.reference, found);
        // Two readers that find nothing agree as well, so agreement alone proves little. More than
        // a twentieth of the texts must give a value; for 30000 texts that means at least 1501.
        EXPECT_GT(withValue, files.size() / 20);
    }
}

// A marker counts by its path and not by its contents: the files are empty, and for Typo3 an empty
// typo3 folder is enough. Drupal is recognised here by a file below web.
TEST(ProjectTypeDetection, MarkerFilesNameTheType)
{
    kwtest::ValetMachine machine;
    machine.file(QStringLiteral("/p/wp/wp-config-sample.php"), QString());
    machine.fs->createIntermediateDirectories(QStringLiteral("/p/typo/typo3"));
    machine.file(QStringLiteral("/p/drupal/web/core/lib/Drupal.php"), QString());
    // The folder exists, so the absent type comes from the lack of markers and not from a missing
    // folder.
    machine.fs->createIntermediateDirectories(QStringLiteral("/p/plain"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/wp"), *machine.fs),
              QStringLiteral("WordPress"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/typo"), *machine.fs), QStringLiteral("Typo3"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/drupal"), *machine.fs),
              QStringLiteral("Drupal"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/plain"), *machine.fs), std::nullopt);
    // The two sizes are pinned: adding or dropping an entry in either table means changing its
    // number here.
    EXPECT_EQ(ProjectTypeDetection::driverDependencies().size(), 17);
    EXPECT_EQ(ProjectTypeDetection::notableDependencyNames().size(), 22);
}
