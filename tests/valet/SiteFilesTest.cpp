#include "ValetMachine.h"

#include "core/JsonDecodingError.h"
#include "valet/ComposerJson.h"
#include "valet/NginxConfigurationFile.h"
#include "valet/ProjectTypeDetection.h"
#include "valet/RCFile.h"

#include <gtest/gtest.h>

TEST(RCFile, ReadsKeysAndValuesLineByLine)
{
    struct Case
    {
        const char* name;
        QString text;
        QMap<QString, QString> fields;
    };
    using Fields = QMap<QString, QString>;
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
        EXPECT_EQ(json.getNotableDependencies().keys(), c.notable) << c.name;
    }
}

TEST(ComposerJson, AFieldOfAnotherTypeFailsTheWholeFile)
{
    for (const char* json :
         {R"({"require": []})", R"({"config": {"platform": {"php": 8.2}}})", R"({"require": {"php": 8}})",
          R"([1, 2])", "not json", R"({"require-dev": "x"})"})
        EXPECT_THROW(ComposerJson::fromJson(QByteArray(json)), JsonDecodingError) << json;
}

TEST(NginxConfigurationFile, DomainAndTopLevelDomainComeFromTheFileName)
{
    struct Case
    {
        QString path;
        QString domain;
        QString tld;
    };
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

TEST(ProjectTypeDetection, MarkerFilesNameTheType)
{
    kwtest::ValetMachine machine;
    machine.file(QStringLiteral("/p/wp/wp-config-sample.php"), QString());
    machine.fs->createIntermediateDirectories(QStringLiteral("/p/typo/typo3"));
    machine.file(QStringLiteral("/p/drupal/web/core/lib/Drupal.php"), QString());
    machine.fs->createIntermediateDirectories(QStringLiteral("/p/plain"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/wp"), *machine.fs),
              QStringLiteral("WordPress"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/typo"), *machine.fs), QStringLiteral("Typo3"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/drupal"), *machine.fs),
              QStringLiteral("Drupal"));
    EXPECT_EQ(ProjectTypeDetection::detect(QStringLiteral("/p/plain"), *machine.fs), std::nullopt);
    EXPECT_EQ(ProjectTypeDetection::driverDependencies().size(), 17);
    EXPECT_EQ(ProjectTypeDetection::notableDependencyNames().size(), 22);
}
