/*
 * Exercises how the PHP linked into the bin folder is read: its version, limits, ini files,
 * extensions and formula name. Tests that load an installation set up a FakePhpMachine first,
 * register its answers, and then drive the coroutine to its end with kwtest::runTask. Limit
 * formatting needs no machine: it is held against a fixed table, and against a regular expression
 * kept here as a reference, over chosen and generated texts.
 */
#include "FakePhpMachine.h"
#include "support/ReaderAgreement.h"
#include "support/RunTask.h"

#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using kwtest::FakePhpMachine;

namespace {

// The container is passed as a raw pointer, so it must outlive the task; the tests keep the
// machine as a local variable while runTask works.
QCoro::Task<std::shared_ptr<ActivePhpInstallation>> load(Container* container)
{
    co_return co_await ActivePhpInstallation::load(container);
}

// The semicolon switches opcache off, yet it still counts as an extension of its file: the load
// test expects opcache, xdebug, redis, which is the order of these files.
const QList<QPair<QString, QString>> threeFiles = {
    {QStringLiteral("/opt/homebrew/etc/php/8.4/php.ini"),
     QStringLiteral("[PHP]\nmemory_limit = 512M\n;zend_extension=\"opcache.so\"\n")},
    {QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/ext-xdebug.ini"), QStringLiteral("zend_extension=\"xdebug.so\"\n")},
    {QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/ext-redis.ini"), QStringLiteral("extension=\"redis.so\"\n")},
};

} // namespace

TEST(ActivePhpInstallation, FormatsLimitsForDisplay)
{
    // An amount is a run of digits, possibly empty, with at most one capital K, M or G behind it,
    // so "M" alone gives "MB". Lower case, a second letter or a space inside give the warning
    // sign, and so does an empty text.
    const std::vector<std::pair<QString, QString>> cases = {
        {"-1", "∞"},   {"128M", "128MB"}, {"1G", "1GB"}, {"2K", "2KB"}, {"512", "512B"}, {"0", "0B"},
        {"M", "MB"},   {"128m", "⚠️"},    {"128MB", "⚠️"}, {"", "⚠️"},  {"12 M", "⚠️"},
        {"KARSTWELL_FILE_HANDLE_READ_FAILURE", "⚠️"},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(ActivePhpInstallation::formatLimit(raw), shown) << raw.toStdString();
}

namespace {

// formatLimit as it told a plain amount with its expression.
QString formatLimitWithTheExpression(const QString& value)
{
    // The expression has no place for a minus sign, so "-1" must be picked out before it or it
    // would end as the warning sign.
    if (value == QStringLiteral("-1"))
        return QStringLiteral("∞");
    // Both groups of the expression can match nothing, so an empty text would pass it and be shown
    // as "B".
    if (value.isEmpty())
        return QStringLiteral("⚠️");
    // Here $ also matches just before one final newline. So "1G\n" passes and becomes "1G\nB",
    // while "\n\n" and "128M\r\n" are refused.
    static const QRegularExpression plain(QStringLiteral("^([0-9]*)(K|M|G|)$"));
    if (plain.match(value).hasMatch())
        return value + QStringLiteral("B");
    return QStringLiteral("⚠️");
}

// The B is added at the very end, even behind a newline, so "1G\nB" counts as an amount while the
// infinity and warning signs do not.
bool shownAsAnAmount(const QString& shown)
{
    return shown.endsWith(QLatin1Char('B'));
}

// Most of these sit on the edge of the rule: one trailing newline against two, a unit without
// digits, a doubled unit, a digit after the unit, and "-1" with a newline, which is no longer the
// unlimited value.
const QStringList limitExamples{"128M",  "-1",  "512",  "M",    "1G\n", "\n", "\n\n", "128M\r\n",
                                "128MM", "1K2", "128m", "-1\n", "12 M", "KB", "0G"};

} // namespace

TEST(ActivePhpInstallation, FormatsAwkwardLimitsAsTheExpressionDid)
{
    using namespace kwtest::agreement;
    const QStringList values = trickyVariants(limitExamples) +
                               everyUnitBetween({{"", ""}, {"1", ""}, {"1", "M"}, {"", "\n"}, {"M", ""}});
    expectAgreement(values, ActivePhpInstallation::formatLimit, formatLimitWithTheExpression,
                    shownAsAnAmount);
}

TEST(ActivePhpInstallation, FormatsSeededRandomLimitsAsTheExpressionDid)
{
    using namespace kwtest::agreement;
    QStringList pieces{"1", "0", "9", "128", "K", "M", "G", "k", "-", "-1", "\n", "B", " "};
    pieces << awkwardPieces();
    const QStringList values = randomTexts(20240615, 30000, pieces, 5, limitExamples);
    const int amounts = expectAgreement(values, ActivePhpInstallation::formatLimit,
                                        formatLimitWithTheExpression, shownAsAnAmount);
    // Agreement would prove little if both sides refused nearly every text, so more than one in
    // twenty must be an amount; for 30000 texts that means over 1500.
    EXPECT_GT(amounts, values.size() / 20);
}

TEST(ActivePhpInstallation, LoadsVersionLimitsAndTheExtensionsOfEveryLoadedFileInOrder)
{
    FakePhpMachine machine;
    machine.linkPhp(QStringLiteral("8.4.3"), {QStringLiteral("512M"), QStringLiteral("-1"), QStringLiteral("8m")},
                    threeFiles);

    const auto install = kwtest::runTask(load(machine.container.get()));
    ASSERT_TRUE(install);
    EXPECT_EQ(install->version, VersionNumber(8, 4, 3));
    EXPECT_FALSE(install->hasErrorState);
    ASSERT_TRUE(install->limits.has_value());
    // The order is memory, upload, post, as in linkPhp. "512M" gains its B, "-1" becomes the
    // infinity sign, and the lower-case "8m" is refused without putting the whole installation
    // into the error state.
    EXPECT_EQ(*install->limits, (ActivePhpInstallation::Limits{"512MB", "∞", "⚠️"}));
    ASSERT_EQ(install->iniFiles.size(), 3);
    EXPECT_EQ(install->iniFiles[1]->filePath, threeFiles[1].first);

    QStringList extensions;
    for (const auto& extension : install->extensions())
        extensions.append(extension->name);
    EXPECT_EQ(extensions, QStringList({"opcache", "xdebug", "redis"}));
}

TEST(ActivePhpInstallation, ReadsAnIniValueWithTheKeyAsAnArgumentNotAsCode)
{
    FakePhpMachine machine;
    // The key closes a quote and adds a call, so it would change the program if it were pasted
    // into the PHP source. The answer is registered for a fixed source with the key behind "--",
    // where PHP hands it over as $argv[1].
    const QString key = QStringLiteral("memory_limit'); system('touch /tmp/x'); ('");
    machine.answerCommand(machine.bin() + QStringLiteral("/php"),
                          {QStringLiteral("-r"), QStringLiteral("echo ini_get($argv[1]);"), QStringLiteral("--"), key},
                          QStringLiteral(""));
    machine.answerCommand(machine.bin() + QStringLiteral("/php"),
                          {QStringLiteral("-r"), QStringLiteral("echo ini_get($argv[1]);"), QStringLiteral("--"),
                           QStringLiteral("post_max_size")},
                          QStringLiteral("8M\n"));
    EXPECT_EQ(ActivePhpInstallation::readIniValue(machine.container.get(), key), QString());
    // The whole output is the value: nothing is trimmed.
    EXPECT_EQ(ActivePhpInstallation::readIniValue(machine.container.get(), QStringLiteral("post_max_size")),
              QStringLiteral("8M\n"));
}

TEST(ActivePhpInstallation, ProblemsEndInTheErrorStateOrInNothing)
{
    struct Case
    {
        const char* name;
        std::optional<QString> phpConfigOutput; // absent: nothing linked
        bool loads;
        // Absent when the output holds no version number; the formula is then expected to be
        // absent too.
        std::optional<VersionNumber> version;
    };
    // A version is kept even when the output also holds a problem: 8.3.1 is found after a warning
    // line and 8.2.10 before an error line. Both cases still end in the error state.
    const std::vector<Case> cases = {
        {"nothing linked", std::nullopt, false, std::nullopt},
        {"php-config warns", QStringLiteral("PHP Warning:  Module \"xdebug\" is already loaded in Unknown on line 0\n8.3.1"),
         true, VersionNumber(8, 3, 1)},
        {"php-config reports an error", QStringLiteral("8.2.10\nError: something"), true, VersionNumber(8, 2, 10)},
        {"php-config prints no version", QStringLiteral("KARSTWELL_FILE_HANDLE_READ_FAILURE"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        FakePhpMachine machine;
        if (c.phpConfigOutput)
            machine.linkPhp(*c.phpConfigOutput, {QStringLiteral("128M"), QStringLiteral("2M"), QStringLiteral("8M")},
                            threeFiles);
        const auto install = kwtest::runTask(load(machine.container.get()));
        // ASSERT leaves the test at the first mismatch, and the case without an installation goes
        // on to the next one, so the lines below can dereference the pointer.
        ASSERT_EQ(install != nullptr, c.loads) << c.name;
        if (!install)
            continue;
        EXPECT_EQ(install->version, c.version) << c.name;
        EXPECT_TRUE(install->hasErrorState) << c.name;
        // linkPhp has prepared real limits and three ini files, so question marks and empty lists
        // show that the error state holds them back, not that the machine had no answers.
        EXPECT_EQ(*install->limits, (ActivePhpInstallation::Limits{"???", "???", "???"})) << c.name;
        EXPECT_TRUE(install->iniFiles.isEmpty()) << c.name;
        EXPECT_TRUE(install->extensions().isEmpty()) << c.name;
        EXPECT_EQ(install->formula().has_value(), c.version.has_value()) << c.name;
    }
}

TEST(ActivePhpInstallation, FormulaFollowsThePhpAlias)
{
    FakePhpMachine machine;
    // A probe carries the findings in, so these installations need no prepared commands. It is
    // changed and used again after php84 is built, and php84 must keep 8.4.
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = VersionNumber(8, 4, 1);
    const ActivePhpInstallation php84(machine.container.get(), probe);
    probe.version = VersionNumber(8, 2, 20);
    const ActivePhpInstallation php82(machine.container.get(), probe);

    EXPECT_EQ(php84.formula(), QStringLiteral("php@8.4"));
    machine.container->phpEnvs->setBrewPhpAlias(QStringLiteral("8.4"));
    EXPECT_EQ(php84.formula(), QStringLiteral("php"));
    EXPECT_EQ(php82.formula(), QStringLiteral("php@8.2"));
}
