#include "ui/RealPrivilegedCommandRunner.h"

#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "core/process/AppleScript.h"
#include "core/process/RealShell.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/TrackedShell.h"
#include "core/files/FileSystemProtocol.h"
#include "platform/AdministratorRoad.h"
#include "platform/RunPolicy.h"
#include "ui/PrivilegedCommandApproval.h"

#include <QCoreApplication>

namespace {
// A test configuration given in the environment or the launch arguments (the demo machine).
bool hasTestConfiguration()
{
    if (qEnvironmentVariableIsSet("KARSTWELL_TEST_CONFIGURATION"))
        return true;
    for (const QString& argument : QCoreApplication::arguments())
        if (argument.startsWith(QLatin1String("--configuration:")))
            return true;
    return false;
}
} // namespace

RealPrivilegedCommandRunner::RealPrivilegedCommandRunner(Container* container,
                                                         std::shared_ptr<PrivilegedCommandApprovalPresenting> presenter,
                                                         std::optional<Road> road)
    : m_container(container), m_presenter(std::move(presenter)), m_road(road)
{
    // A plain test run without a presenter of its own never opens the approval window: nothing
    // would answer it.
    m_answersInTests = static_cast<bool>(m_presenter);
    if (!m_presenter)
        m_presenter = std::make_shared<PrivilegedCommandApprovalPresenter>();
}

bool RealPrivilegedCommandRunner::onDescribedMachine() const
{
    return m_container && m_container->filesystem && m_container->filesystem->answersFromMemory();
}

bool RealPrivilegedCommandRunner::scriptedRoadAvailable() const
{
    ShellProtocol* shell = m_container ? m_container->shell.get() : nullptr;
    if (!shell || dynamic_cast<RealShell*>(shell) || dynamic_cast<TrackedShell*>(shell))
        return false;
    // Inside a harness that refuses administrator runs, only a presenter of the test's own answers.
    return m_answersInTests || hasTestConfiguration() ||
           (onDescribedMachine() && platform::runPolicy().runsAdministratorScripts);
}

RealPrivilegedCommandRunner::Road RealPrivilegedCommandRunner::road() const
{
    if (m_road)
        return *m_road;
    // A described machine is not this computer, however it was chosen (named, or the demo machine
    // of a computer without Homebrew): its root lines go to its administrator double.
    if (onDescribedMachine() || AppleScript::isRefused())
        return Road::scripted;
#ifdef Q_OS_MACOS
    return Road::osascript;
#else
    return Road::pkexec;
#endif
}

QCoro::Task<bool> RealPrivilegedCommandRunner::approve(PrivilegedCommandReason reason, QString line)
{
    // The system's AppleScript prompt is the approval on macOS; elsewhere the program's own
    // window shows the exact line first.
    const Road chosen = road();
    // A step that could not tell root whose files it is for stops before anyone is asked.
    if (chosen != Road::scripted)
        (void)userName();
    if (chosen == Road::osascript)
        co_return true;
    if (chosen == Road::scripted && !scriptedRoadAvailable()) {
        Log::err("Real administrator runs are disabled for test configurations.");
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }
    const ApprovalRoad where = chosen == Road::pkexec ? ApprovalRoad::pkexec : ApprovalRoad::administratorDouble;
    const bool approved = co_await m_presenter->presentFor(where, reason, std::move(line));
    co_return approved;
}

QCoro::Task<QString> RealPrivilegedCommandRunner::runScripted(QString line)
{
    if (!scriptedRoadAvailable()) {
        Log::err("Real administrator runs are disabled for test configurations.");
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }
    // Held for the whole run: the machine may be given another shell while this line runs.
    const std::shared_ptr<ShellProtocol> shell = m_container->shell;
    Log::info(QStringLiteral("Running through the test configuration's administrator double: `") + line +
              QLatin1Char('`'));
    const ShellRun run = co_await shell->attach(line, ShellOutputHandler(), 600s);
    if (run.process.terminatedBySignal || run.process.exitCode != 0) {
        const int status = run.process.terminatedBySignal ? -1 : run.process.exitCode;
        Log::err(QStringLiteral("The administrator double's run ended with status %1: ").arg(status) + run.output.err);
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::failedWithStatus, status);
    }
    co_return run.output.out.trimmed();
}

QString RealPrivilegedCommandRunner::userName() const
{
    // Whatever name the user database holds for this user goes as it is (one argument of env,
    // one quoted word for AppleScript): capitals, dots and "@" included.
    const uid_t uid = PrivilegedCommandRunner::owner();
    const QString name = platform::accountName(uid);
    if (name.isEmpty())
        throw PrivilegedLineRefused(
            QStringLiteral("Refused to run with administrator rights: the user database has no name for your account "
                           "(uid %1), so root cannot be told whose files the step is for. Nothing ran.")
                .arg(uid));
    if (name.contains(QChar(0)) || name.contains(QLatin1Char('\n')))
        throw PrivilegedLineRefused(
            QStringLiteral("Refused to run with administrator rights: your account name (uid %1) holds a line break, "
                           "which cannot be handed to root as USER. Nothing ran.")
                .arg(uid));
    return name;
}

QCoro::Task<QString> RealPrivilegedCommandRunner::execute(QString line, PrivilegedCommandReason reason)
{
    (void)reason;
    const Road chosen = road();
    if (chosen == Road::scripted) {
        QString output = co_await runScripted(std::move(line));
        co_return output;
    }
    const QString user = userName();
    if (chosen == Road::osascript) {
        // The work is a named local: g++ 12 destroys a temporary with a destructor that sits
        // inside a co_await expression twice.
        auto work = [line, user] {
            return AppleScript::run(AppleScript::administratorSource(QStringLiteral("export USER=") + shellQuote(user) +
                                                                     QStringLiteral(" && ") + line));
        };
        QString output = co_await runBlocking(std::move(work));
        co_return output;
    }
    Log::info(QStringLiteral("Running as administrator through pkexec: `") + line + QLatin1Char('`'));
    auto work = [line, user] { return platform::runAsAdministrator(line, user); };
    const platform::AdministratorRun run = co_await runBlocking(std::move(work));
    using Outcome = platform::AdministratorRun::Outcome;
    using Kind = AdminPrivilegeError::Kind;
    const QString said = run.err.isEmpty() ? QString() : QStringLiteral(": ") + run.err;
    switch (run.outcome) {
    case Outcome::done:
        Log::info(QStringLiteral("The line ran as root and ended successfully."));
        co_return run.out;
    case Outcome::denied:
        Log::err(QStringLiteral("The administrator's authentication was dismissed (pkexec, exit 126); nothing ran as "
                                "root") + said);
        throw AdminPrivilegeError(Kind::userDenied);
    case Outcome::notAuthorised:
        Log::err(QStringLiteral("polkit found no authentication agent or did not authorise the line (pkexec, exit 127); "
                                "nothing ran as root") + said);
        throw AdminPrivilegeError(Kind::notAuthorised);
    case Outcome::unavailable:
        Log::err(QStringLiteral("The administrator program is missing or could not start the line; nothing ran as "
                                "root") + said);
        throw AdminPrivilegeError(Kind::programMissing);
    case Outcome::failed:
        break;
    }
    Log::err(QStringLiteral("The line ran as root and ended with status %1").arg(run.exitCode) + said);
    throw AdminPrivilegeError(Kind::failedWithStatus, run.exitCode);
}
