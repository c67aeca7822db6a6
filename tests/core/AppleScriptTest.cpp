/*
 * Checks how AppleScript sources are built, when running them is refused, and how an interpreter's
 * exit becomes a result or an AdminPrivilegeError, first directly and then through
 * RealPrivilegedCommandRunner. No test needs the real osascript: StandInInterpreter installs a
 * small shell script in its place, lifts the run policy, and keeps what it was called with in
 * files that the test reads back. The failure() helper turns a thrown error into its kind, so
 * success and failure are compared in the same way.
 */
#include "PreferencesTestSupport.h"

#include "core/AlertableError.h"
#include "core/process/AppleScript.h"
#include "support/ScopedRunPolicy.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "platform/AdministratorRoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

using namespace kwprefs;
using Kind = AdminPrivilegeError::Kind;

namespace {

// A stand-in interpreter: a script that notes each call and then does what the test asks. Real
// runs are allowed for its lifetime (the run policy lets administrator scripts run).
class StandInInterpreter
{
public:
    explicit StandInInterpreter(const QByteArray& body)
        : m_testMode([](platform::RunPolicy& p) { p.runsAdministratorScripts = true; })
    {
        const QString script = m_dir.filePath("osascript");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // The source is taken from the second argument. printf '%s' writes it without a newline or
        // any reading of backslashes, so it can be compared exactly. The body comes last, so its
        // output and exit status are those of the whole script.
        file.write("#!/bin/sh\necho called >> '" + calls().toUtf8() + "'\nprintf '%s' \"$2\" > '" +
                   source().toUtf8() + "'\n" + body);
        // Closing writes out the buffered text, and a file still open for writing may be refused
        // when it is executed.
        file.close();
        // A newly created file has no execute permission, and without it the script could not be
        // launched.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        AppleScript::setInterpreterForTesting(script);
    }
    // This body runs before the members are destroyed, so the override is dropped while the script
    // still exists.
    ~StandInInterpreter() { AppleScript::setInterpreterForTesting(QString()); }

    QString calls() const { return m_dir.filePath("calls"); }
    QString source() const { return m_dir.filePath("source"); }
    bool wasCalled() const { return QFile::exists(calls()); }
    // If the script never ran, the file cannot be opened and the result is empty.
    QString receivedSource() const
    {
        QFile file(source());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    QTemporaryDir m_dir;
    kwtest::ScopedRunPolicy m_testMode;
};

// Gives the kind of the error thrown, or nothing when the work finishes. Exceptions of other types
// pass through and fail the test.
std::optional<Kind> failure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const AdminPrivilegeError& e) {
        return e.kind;
    }
    return std::nullopt;
}

} // namespace

TEST(AppleScript, EscapesBackslashesBeforeQuotes)
{
    // Escaping quotes first would add backslashes that the second step then doubles, so \" would
    // become \\" and the quote would end the AppleScript string early.
    EXPECT_EQ(AppleScript::escape(R"("a\b")"), R"(\"a\\b\")");
    EXPECT_EQ(AppleScript::escape("valet trust"), "valet trust");
    EXPECT_EQ(AppleScript::administratorSource("echo \"hi\""),
              R"(do shell script "echo \"hi\"" with administrator privileges)");
}

TEST(AppleScript, TheRootLineExportsTheQuotedUserAndPath)
{
    // The system directories stand before the given path, so their tools are found first. The runs
    // of spaces are part of the expected text.
    EXPECT_EQ(AppleScript::runAsAdministratorSource("valet trust", "jane", "/opt/homebrew/bin"),
              "do shell script \"    export USER='jane' &&     export "
              "PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin'"
              " &&     valet trust\" with administrator privileges");
    // A name that tries to end the export becomes part of one quoted word.
    EXPECT_EQ(AppleScript::runAsAdministratorSource("true", "x; rm -rf /", "/b"),
              "do shell script \"    export USER='x; rm -rf /' &&     export "
              "PATH='/usr/bin:/bin:/usr/sbin:/sbin:/b'"
              " &&     true\" with administrator privileges");
}

TEST(AppleScript, TestRunsAndTestConfigurationsRunNothing)
{
    // The test run's policy, then a test configuration named in the environment.
    for (const char* variable : {"", "KARSTWELL_TEST_CONFIGURATION"}) {
        StandInInterpreter interpreter("echo done\n");
        const bool policy = *variable == '\0';
        // The interpreter has just allowed administrator scripts, so this later policy has to
        // override it. In the first round it forbids them; in the second it allows them, leaving
        // the environment variable as the sole reason to refuse.
        kwtest::ScopedRunPolicy contained([policy](platform::RunPolicy& p) { p.runsAdministratorScripts = !policy; });
        std::optional<kwtest::ScopedEnv> marker;
        if (!policy)
            marker.emplace(variable, "");
        CapturedLog log;
        EXPECT_EQ(failure([] { AppleScript::runAsAdministrator("true", "jane", "/b"); }),
                  Kind::applescriptNilError);
        EXPECT_TRUE(
            log.text().contains("[E] Real AppleScript execution is disabled for test configurations."));
        // The error alone would not prove this, since a failing interpreter gives the same kind.
        EXPECT_FALSE(interpreter.wasCalled()) << variable;
    }
    // A launch argument naming a test configuration refuses as well.
    kwtest::ScopedRunPolicy noTestMode([](platform::RunPolicy& p) { p.runsAdministratorScripts = true; });
    // The policy allows running here, so the argument alone decides. The prefix with two dashes
    // refuses even with no path after it, while a single dash does not match.
    EXPECT_TRUE(AppleScript::isRefusedFor({"Karstwell", "--configuration:/tmp/machine.json"}));
    EXPECT_TRUE(AppleScript::isRefusedFor({"Karstwell", "--configuration:"}));
    EXPECT_FALSE(AppleScript::isRefusedFor({"Karstwell", "-configuration:x", "--verbose"}));
}

TEST(AppleScript, TheInterpretersAnswerBecomesTheResultOrTheError)
{
    struct Case
    {
        QByteArray body;
        // Both failing bodies exit with 1, so the status cannot tell them apart. The error text
        // can: the cancelled one gives userDenied, the other applescriptNilError.
        std::optional<Kind> kind;
        QString result;
        QString logged;
    } cases[] = {
        {"echo done\nexit 0\n", std::nullopt, "done", ""},
        {"echo '  spaced out  '\n", std::nullopt, "spaced out", ""},
        {"echo 'execution error: User canceled. (-128)' >&2\nexit 1\n", Kind::userDenied, "",
         "[E] AppleScript error: execution error: User canceled. (-128)"},
        {"echo 'execution error: chown failed (1)' >&2\nexit 1\n", Kind::applescriptNilError, "",
         "[E] AppleScript error: execution error: chown failed (1)"},
    };
    for (const Case& c : cases) {
        StandInInterpreter interpreter(c.body);
        CapturedLog log;
        QString result;
        // The assignment happens only if run() returns, so result stays empty in the failing
        // cases. The second case shows that spaces at both ends are trimmed.
        const auto kind =
            failure([&] { result = AppleScript::run(AppleScript::administratorSource("ls \"/\"")); });
        const QString text = log.text();
        EXPECT_EQ(kind, c.kind) << c.body.toStdString();
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(interpreter.wasCalled());
        EXPECT_EQ(interpreter.receivedSource(),
                  R"(do shell script "ls \"/\"" with administrator privileges)");
        EXPECT_TRUE(text.contains(
            R"(Running via AppleScript: `do shell script "ls \"/\"" with administrator privileges`)"));
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(text.contains(c.logged)) << text.toStdString();
        }
    }
}

TEST(AppleScript, AMissingInterpreterIsReportedAsAFailure)
{
    // Needed for its run policy and for restoring the interpreter afterwards; its script is
    // replaced on the next line. Without the policy the refusal would give the same kind, and only
    // the log text would differ.
    StandInInterpreter interpreter("");
    AppleScript::setInterpreterForTesting("/nonexistent/osascript");
    CapturedLog log;
    EXPECT_EQ(failure([] { AppleScript::run("x"); }), Kind::applescriptNilError);
    EXPECT_TRUE(log.text().contains("[E] osascript could not be launched: "));
}

TEST(RealPrivilegedCommandRunner, RunsTheLineOffTheMainThreadAsAdministrator)
{
    StandInInterpreter interpreter("echo ok\n");
    // The road is named explicitly so that the command goes through the interpreter override.
    RealPrivilegedCommandRunner runner(nullptr, nullptr, RealPrivilegedCommandRunner::Road::osascript);
    const QString out = kwtest::runTask(runner.run(
        "chown -R jane /opt/homebrew", PrivilegedCommandReason::onboardingValetTemporarySudoersInstall));
    EXPECT_EQ(out, "ok");
    // The user's name is exported first, as one quoted word.
    EXPECT_EQ(interpreter.receivedSource(), QStringLiteral(R"(do shell script "export USER='%1' && chown -R jane /opt/homebrew" with administrator privileges)")
                                                .arg(platform::accountName(::getuid())));
}

TEST(RealPrivilegedCommandRunner, UnderTestsItFailsWithTheRefusal)
{
    RealPrivilegedCommandRunner runner;
    // No StandInInterpreter lifts the run policy here. The error has to travel out of the runner's
    // task and through runTask before failure() can catch it.
    EXPECT_EQ(failure([&] {
                  kwtest::runTask(
                      runner.run("true", PrivilegedCommandReason::onboardingValetTemporarySudoersCleanup));
              }),
              Kind::applescriptNilError);
}
