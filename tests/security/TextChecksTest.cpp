// What outside text can and cannot do: secrets never reach the log, and no name check accepts a
// name followed by a line break.
#include "core/Log.h"
#include "core/RedactedStream.h"
#include "core/Redaction.h"
#include "core/process/RealShell.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Preferences.h"
#include "core/settings/Preset.h"
#include "support/InMemoryMachine.h"
#include "support/CredentialForms.h"
#include "support/ReaderAgreement.h"
#include "support/RunTask.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/LogRedaction.h"
#include "core/WholeMatch.h"
#include "valet/ValetNames.h"
#include "windows/WindowSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Logs at the chosen level for the lifetime of the object.
struct Verbosity
{
    explicit Verbosity(Log::Verbosity level) : previous(Log::shared().verbosity()) { Log::shared().setVerbosity(level); }
    ~Verbosity() { Log::shared().setVerbosity(previous); }
    Log::Verbosity previous;
};

} // namespace

using kwtest::CredentialForm;
using kwtest::credentialForms;
using kwtest::leakedPart;

TEST(Redaction, EveryCredentialFormIsRedactedOnTheLogsWritePath)
{
    Verbosity info(Log::Verbosity::info);
    for (const CredentialForm& form : credentialForms()) {
        EXPECT_EQ(Log::redacted(form.output), form.redacted) << form.output.toStdString();
        EXPECT_EQ(redactedForLog(form.output), form.redacted);
        Log::Capture log;
        Log::info(QStringLiteral("output: ") + form.output);
        const QString logged = log.lines().join(QLatin1Char('\n'));
        EXPECT_EQ(leakedPart(form, logged), QString()) << form.output.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("output: ") + form.redacted)) << form.output.toStdString();
    }
    // Text without a credential passes unchanged.
    for (const char* plain : {"==> Pouring php--8.3.tar.gz", "https://ghcr.io/v2/homebrew/core", "user@example.com",
                              "Author: Jane", "export PATH=/opt/homebrew/bin:$PATH", "[PASS] `brew` exists (0.1 ms)",
                              "brew services start php@8.4", "PWD=/Users/jane OLDPWD=/tmp",
                              "{\n  \"config\": {\"process-timeout\": 300},\n  \"repositories\": []\n}",
                              "Authentication required (repo.example.org):"})
        EXPECT_EQ(Log::redacted(QString::fromUtf8(plain)), QString::fromUtf8(plain));
}

// A brace after a secret's name that never closes was no credential object: once it has been
// held for a long stretch, the output is shown again (redacted as ever).
TEST(Redaction, AValueThatNeverClosesHoldsBackOnlyALongStretch)
{
    Redaction redaction;
    EXPECT_EQ(redaction.line(QStringLiteral("Notice: API_TOKEN={ in config.php")), QStringLiteral("Notice: API_TOKEN=***"));
    for (int i = 0; i < Redaction::longestHeldValue; ++i)
        EXPECT_FALSE(redaction.line(QStringLiteral("line %1").arg(i))) << i;
    EXPECT_EQ(redaction.line(QStringLiteral("Done, token=t0k")), QStringLiteral("Done, token=***"));
    EXPECT_FALSE(redaction.isHolding());
}

namespace {

// What a log capture shows: its lines without their level prefix, one after the other.
QString shownBy(const Log::Capture& log)
{
    QStringList lines = log.lines();
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("[P] ")))
            line.remove(0, 4);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(Redaction, ACredentialCutAnywhereInStreamedOutputIsRedactedWhole)
{
    Verbosity performance(Log::Verbosity::performance);
    kwtest::expectNoLeakAtEveryCut(
        [](const QString& first, const QString& second) {
            Log::Capture log;
            QStringList states;
            {
                Log::LineBuffer buffer(Log::Verbosity::performance, "[P] ");
                buffer.add(first);
                states << shownBy(log);
                buffer.add(second);
                states << shownBy(log);
            }
            states << shownBy(log);
            return states;
        },
        [](const CredentialForm& form) { return form.redacted + QStringLiteral("\nnext line"); });
    // Every cut at once: one character at a time.
    for (const CredentialForm& form : credentialForms()) {
        Log::Capture log;
        {
            Log::LineBuffer buffer(Log::Verbosity::performance, "[P] ");
            for (const QChar c : form.output + QStringLiteral("\nnext line\n"))
                buffer.add(QString(c));
        }
        EXPECT_EQ(shownBy(log), form.redacted + QStringLiteral("\nnext line")) << form.output.toStdString();
    }
}

// What a console may show of output that arrives in pieces: whole lines redacted, an unfinished
// line only when nothing in it can begin a credential, all of it once the output has ended.
TEST(Redaction, AConsolesStreamShowsOnlyRedactedTextWhereverThePiecesAreCut)
{
    kwtest::expectNoLeakAtEveryCut(
        [](const QString& first, const QString& second) {
            RedactedStream stream;
            QString shown = stream.add(first);
            QStringList states{shown + stream.preview()};
            shown += stream.add(second);
            states << shown + stream.preview() << shown + stream.tail();
            shown += stream.finish();
            states << shown;
            return states;
        },
        [](const CredentialForm& form) { return form.redacted + QStringLiteral("\nnext line\n"); });
    // An unfinished line is shown while it cannot hold a credential: a prompt, a progress bar.
    RedactedStream stream;
    EXPECT_EQ(stream.add(QStringLiteral("Downloading 42%")), QString());
    EXPECT_EQ(stream.preview(), QStringLiteral("Downloading 42%"));
    stream.add(QStringLiteral(" https://jane:s3"));
    EXPECT_EQ(stream.preview(), QString());
    EXPECT_EQ(stream.add(QStringLiteral("c@host/x\n")), QStringLiteral("Downloading 42% https://***@host/x\n"));
    stream.add(QStringLiteral("Enter a token: "));
    EXPECT_EQ(stream.preview(), QString());
    EXPECT_EQ(stream.tail(), QStringLiteral("Enter a token: "));
    EXPECT_EQ(stream.finish(), QStringLiteral("Enter a token: \n"));
    EXPECT_TRUE(stream.isEmpty());
}

TEST(Redaction, TheShellsOwnCliLevelLogIsRedacted)
{
    Verbosity cli(Log::Verbosity::cli);
    RealShell shell(QStringLiteral("/usr/bin"), QStringLiteral("/bin/sh"));
    Log::Capture log;
    shell.sync(QStringLiteral("echo 'fetching https://jane:s3cret@repo.example.com/x'; echo 'Authorization: Bearer tok' >&2"));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(log.contains(QStringLiteral("Bearer tok")));
    EXPECT_TRUE(log.contains(QStringLiteral("https://***@repo.example.com/x")));
}

TEST(NameChecks, ANameFollowedByALineBreakIsRefusedEverywhere)
{
    struct Check
    {
        const char* what;
        std::function<bool(const QString&)> accepts;
        QString name;
    };
    const QList<Check> checks{
        {"HomebrewNames::isMajorMinor", HomebrewNames::isMajorMinor, "8.3"},
        {"HomebrewNames::isFormula", HomebrewNames::isFormula, "php@8.3"},
        {"HomebrewNames::isUserName", HomebrewNames::isUserName, "jane"},
        {"HomebrewNames::isPlainAbsolutePath", HomebrewNames::isPlainAbsolutePath, "/opt/homebrew/bin/valet"},
        {"ValetNames::isDnsLabel", ValetNames::isDnsLabel, "shop"},
        {"ValetNames::isDomainName", ValetNames::isDomainName, "my.shop"},
        {"ValetNames::isSiteName", ValetNames::isSiteName, "my_app"},
        {"ValetNames::isMajorMinor", ValetNames::isMajorMinor, "8.2"},
        {"ValetNames::isProxyTarget", ValetNames::isProxyTarget, "http://127.0.0.1:8080"},
        {"Preset configuration key",
         [](const QString& key) {
             Preset preset;
             preset.name = "p";
             preset.configuration.insert(key, QString("1"));
             return !preset.unsafeEntry().has_value();
         },
         "memory_limit"},
    };
    for (const Check& check : checks) {
        EXPECT_TRUE(check.accepts(check.name)) << check.what;
        for (const QString& suffix : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\nrm -rf ~")})
            EXPECT_FALSE(check.accepts(check.name + suffix)) << check.what;
    }
}

// A custom export's name goes into every shell line as it is: a name with a line break is skipped.
TEST(NameChecks, ACustomExportNamedWithALineBreakIsSkipped)
{
    kwtest::InMemoryMachine machine;
    App::ScopedContainer scope(machine.container);
    machine.container->preferences = std::make_shared<Preferences>(machine.container.get());
    machine.fs->write(QStringLiteral("/Users/jane/.config/karstwell/config.json"),
                      QStringLiteral(R"({"export": {"GOOD_NAME": "1", "BAD_NAME\n": "2", "X\nrm -rf ~": "3"}})"), true);
    kwtest::runTask(machine.container->preferences->loadCustomPreferences());
    const QHash<QString, QString> exports = machine.container->shell->exports();
    EXPECT_TRUE(exports.contains(QStringLiteral("GOOD_NAME")));
    for (auto it = exports.cbegin(); it != exports.cend(); ++it)
        EXPECT_FALSE(it.key().contains(QLatin1Char('\n'))) << it.key().toStdString();
}

TEST(NameChecks, SiteNamesFromTheUsersFoldersMayHoldAnUnderscoreButNothingThatBreaksAWord)
{
    for (const char* name : {"my_app", "_private", "shop", "my-app.v2", "a_b.c_d"})
        EXPECT_TRUE(ValetNames::isSiteName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", "my app", "a;b", "-x", "a..b", "a/b", "$(id)", "x'y", ".hidden"})
        EXPECT_FALSE(ValetNames::isSiteName(QString::fromUtf8(name))) << name;
    // Typed names keep the strict rule.
    EXPECT_FALSE(ValetNames::isDomainName("my_app"));
}

TEST(NameChecks, AProxyTargetIsExactlySchemeHostAndPort)
{
    for (const char* target : {"http://127.0.0.1:8080", "https://localhost:3000", "http://api.example.test:1"})
        EXPECT_TRUE(ValetNames::isProxyTarget(QString::fromUtf8(target))) << target;
    for (const char* target : {"http://$http_x_target:80", "http://$host:8080", "http://localhost:8080/$uri",
                               "http://localhost", "http://localhost:0", "http://localhost:65536", "ftp://h:21",
                               "http://user@h:80", "http://h:80/", "http://h:80;", "http://h:80 x", "http://-h:80",
                               "http://h:80\n"})
        EXPECT_FALSE(ValetNames::isProxyTarget(QString::fromUtf8(target))) << target;
}

namespace {

// ValetNames' checks as they were made with whole-text expressions.
bool isDnsLabelWithTheExpression(const QString& text)
{
    static const QRegularExpression label =
        wholeTextPattern(QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"));
    return matchesWhole(label, text);
}

bool isDomainNameWithTheExpression(const QString& text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QString& label : text.split(QLatin1Char('.')))
        if (!isDnsLabelWithTheExpression(label))
            return false;
    return true;
}

bool isSiteNameWithTheExpression(const QString& text)
{
    static const QRegularExpression label =
        wholeTextPattern(QStringLiteral("[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?"));
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QString& part : text.split(QLatin1Char('.')))
        if (!matchesWhole(label, part))
            return false;
    return true;
}

bool isProxyTargetWithTheExpression(const QString& text)
{
    static const QRegularExpression form =
        wholeTextPattern(QStringLiteral("https?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?:([0-9]{1,5})"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const int port = match.captured(1).toInt();
    return port >= 1 && port <= 65535;
}

bool isMajorMinorWithTheExpression(const QString& text)
{
    static const QRegularExpression version = wholeTextPattern(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}"));
    return matchesWhole(version, text);
}

struct NameCheckReading
{
    const char* what;
    bool (*ours)(const QString&);
    bool (*reference)(const QString&);
    QStringList examples; // accepted ones and near misses
    QList<std::pair<QString, QString>> decidingPlaces;
};

std::vector<NameCheckReading> nameCheckReadings()
{
    const QString a61(61, QLatin1Char('a'));
    return {
        {"isDnsLabel",
         ValetNames::isDnsLabel,
         isDnsLabelWithTheExpression,
         {"shop", "a", "0", "a-b", "-a", "a-", "a--b", "a" + a61 + "b", "a" + a61 + "bc", "a" + a61, "my_app",
          "A9"},
         {{"", ""}, {"", "b"}, {"a", "b"}, {"a", ""}}},
        {"isDomainName",
         ValetNames::isDomainName,
         isDomainNameWithTheExpression,
         {"my.shop", "a.b.c", "a..b", ".a", "a.", "a-.b", QString(253, QLatin1Char('a')),
          (a61 + "aa.").repeated(4), (a61 + "a.").repeated(4).chopped(1)},
         {{"a", ".b"}, {"a.", "b"}, {"a.b", ""}}},
        {"isSiteName",
         ValetNames::isSiteName,
         isSiteNameWithTheExpression,
         {"my_app", "_private", "_", "shop", "my-app.v2", "a_b.c_d", "-x", "a..b", ".hidden", "x_" + a61,
          "x_" + a61 + "y", QString(254, QLatin1Char('_'))},
         {{"", ""}, {"a", "b"}, {"a.", "_"}, {"_", ""}}},
        {"isProxyTarget",
         ValetNames::isProxyTarget,
         isProxyTargetWithTheExpression,
         {"http://127.0.0.1:8080",
          "https://localhost:3000",
          "http://a:1",
          "http://a:0",
          "http://a:00080",
          "http://a:65535",
          "http://a:65536",
          "http://a:000080",
          "http://a:123456",
          "http://a:",
          "http://:80",
          "http://a.:80",
          "http://.a:80",
          "http://a-b.c:80",
          "http://a::80",
          "httpss://a:80",
          "http//a:80",
          "HTTP://a:80",
          "http://h:80/",
          "http://h:80\n"},
         {{"http", "://a:80"},
          {"http://", "a:80"},
          {"http://a", "b:80"},
          {"http://ab", ":80"},
          {"http://a:8", "0"},
          {"http://a:80", ""}}},
        {"isMajorMinor",
         ValetNames::isMajorMinor,
         isMajorMinorWithTheExpression,
         {"8.2", "10.123", "1234.1", "1.1234", ".1", "1.", "8.2.1", "8..2", "8.2\n", "082.000"},
         {{"", ".2"}, {"8", "2"}, {"8.", ""}, {"8.2", ""}}},
    };
}

} // namespace

TEST(NameCheckReaders, AcceptAwkwardTextsExactlyAsTheExpressionsDid)
{
    using namespace kwtest::agreement;
    for (const NameCheckReading& reading : nameCheckReadings()) {
        SCOPED_TRACE(reading.what);
        const QStringList texts = trickyVariants(reading.examples) + everyUnitBetween(reading.decidingPlaces);
        expectAgreement(texts, reading.ours, reading.reference, [](bool accepted) { return accepted; });
    }
}

TEST(NameCheckReaders, AcceptSeededRandomTextsExactlyAsTheExpressionsDid)
{
    using namespace kwtest::agreement;
    QStringList pieces{"a",    "Z",     "0",     "9",       "-",        "_",
                       ".",    ":",     "/",     "http://", "https://", "s",
                       "8080", "65535", "65536", "00000",   "@",        QString(30, QLatin1Char('b'))};
    pieces << awkwardPieces();
    for (const NameCheckReading& reading : nameCheckReadings()) {
        SCOPED_TRACE(reading.what);
        const QStringList texts = randomTexts(20240613, 20000, pieces, 8, reading.examples);
        const int accepted =
            expectAgreement(texts, reading.ours, reading.reference, [](bool accepted) { return accepted; });
        EXPECT_GT(accepted, texts.size() / 50);
    }
}

TEST(NameChecks, APresetCannotSetAnExtensionsLoadLine)
{
    for (const char* key : {"extension", "zend_extension", "Extension", "ZEND_EXTENSION"}) {
        Preset preset;
        preset.name = "p";
        preset.configuration.insert(QString::fromUtf8(key), QString("/tmp/evil.so"));
        EXPECT_EQ(preset.unsafeEntry(), QString::fromUtf8(key)) << key;
    }
    Preset fine;
    fine.name = "p";
    fine.configuration.insert("extension_dir_note", QString("x"));
    fine.extensions.insert("redis", true);
    EXPECT_FALSE(fine.unsafeEntry());
}

// A failure's last two lines, as the windows show them, hold nothing of a value an earlier line
// opened.
TEST(Redaction, AFailuresLastLinesHoldNothingOfAValueOpenedBeforeThem)
{
    const QStringList log{QStringLiteral("Reading ~/.composer/auth.json\n{\n  \"github-oauth\": {\n"),
                          QStringLiteral("    \"github.com\": \"gho_lastTwo\""), QStringLiteral("  }\n}")};
    EXPECT_EQ(windows::lastLines(log), QStringLiteral("}"));
    EXPECT_EQ(windows::lastLines({QStringLiteral("Installing"), QStringLiteral("token=t0p;s3cret")}),
              QStringLiteral("Installing\ntoken=***"));
}
