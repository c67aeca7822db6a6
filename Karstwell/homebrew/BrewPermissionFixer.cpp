/*
 * Finds the bin and sbin folders of cached PHP versions that root owns and hands them back through
 * one privileged script. fixPermissions drives the run: determineBrokenFormulae fills broken,
 * recoverOwnership turns that list into shell text, and PrivilegedCommandRunner executes it. The
 * order matters, because the script is built only from what broken holds at that moment.
 */
#include "homebrew/BrewPermissionFixer.h"

#include "core/Container.h"
#include "core/KarstwellError.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellQuote.h"
#include "core/testing/TestableFileSystem.h"
#include "homebrew/Actions.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/OwnershipRepair.h"
#include "php/installations/PhpEnvironments.h"

#include <QFileInfo>
#include <mutex>

namespace {
// Guards ownerCheck, which isOwnedByRoot reads inside work given to runBlocking while a test may
// be replacing it.
std::mutex ownerCheckLock;
std::function<bool(const QString&)> ownerCheck;
} // namespace

void BrewPermissionFixer::setOwnerCheckForTesting(std::function<bool(const QString&)> check)
{
    std::scoped_lock lock(ownerCheckLock);
    ownerCheck = std::move(check);
}

bool BrewPermissionFixer::isOwnedByRoot(const QString& path)
{
    // The check is copied under the lock and called after its release, so a check that itself
    // calls setOwnerCheckForTesting cannot deadlock on the non-recursive mutex.
    std::function<bool(const QString&)> check;
    {
        std::scoped_lock lock(ownerCheckLock);
        check = ownerCheck;
    }
    if (check)
        return check(path);
    const QFileInfo info(path);
    return info.exists() && info.ownerId() == 0;
}

QCoro::Task<> BrewPermissionFixer::fixPermissions()
{
    broken.clear();
    // isOwnedByRoot asks the real disk through QFileInfo, so its answers would not describe an
    // in-memory file system.
    if (dynamic_cast<TestableFileSystem*>(container->filesystem.get()))
        co_return;
    co_await determineBrokenFormulae();
    if (broken.isEmpty())
        co_return;
    const QString script = recoverOwnership();
    co_await PrivilegedCommandRunner::runIn(container, script, PrivilegedCommandReason::homebrewOwnership);
    QStringList paths;
    for (const auto& entry : broken)
        paths << entry.path;
    Log::info(QStringLiteral("Ownership was taken of the folder(s) at: ") + paths.join(QStringLiteral(", ")));
}

QCoro::Task<> BrewPermissionFixer::determineBrokenFormulae()
{
    // keys() returns its own list, so the loop holds no iterator into the cache across the
    // co_await below.
    const QStringList versions = container->phpEnvs->cachedPhpInstallations().keys();
    for (const QString& version : versions) {
        const QString formula = HomebrewNames::phpFormula(container, version);
        const QString keg = container->paths->prefix() + QStringLiteral("/opt/") + formula;
        auto work = [keg] {
            return std::make_pair(isOwnedByRoot(keg + QStringLiteral("/bin")), isOwnedByRoot(keg + QStringLiteral("/sbin")));
        };
        const auto [bin, sbin] = co_await runBlocking(std::move(work));
        if (bin || sbin)
            Log::warn(version + QStringLiteral(" is owned by root"));
        // opt/<formula> is a link the user controls: the repair's line is handed the folder it
        // leads to, and only when that is below the Cellar.
        const QString base = container->paths->optPath() + QLatin1Char('/') + formula;
        if (bin)
            broken << DueOwnershipFormula{formula, base + QStringLiteral("/bin")};
        if (sbin)
            broken << DueOwnershipFormula{formula, base + QStringLiteral("/sbin")};
    }
}

QString BrewPermissionFixer::recoverOwnership() const
{
    QStringList lines;
    for (const auto& entry : broken)
        lines << fixCommand(entry);
    return lines.join(QStringLiteral(" && "));
}

QString BrewPermissionFixer::fixCommand(const DueOwnershipFormula& entry) const
{
    // Checked while the script is still being assembled: a throw here leaves fixPermissions before
    // the privileged runner is reached, so no earlier entry is repaired either.
    if (!HomebrewNames::isFormula(entry.formula))
        throw KarstwellError(QStringLiteral("`%1` cannot go into an ownership repair.").arg(entry.formula));
    return shellQuote(container->paths->brew()) + QStringLiteral(" services stop ") + shellQuote(entry.formula) +
           QStringLiteral(" && ") + OwnershipRepair::line(container, {entry.path});
}
