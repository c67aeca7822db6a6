/*
 * Inspects Homebrew through its command output and the file system, and repairs PHP links and
 * PHP-FPM set-up. The tap checks share two lists, installed and trusted, each behind its own lock
 * and replaced as a whole by its loader. checkTapTrustSupport() decides whether trust matters at
 * all, and its cached answer steers the loading, the comparison and the logging. The comparisons
 * read the stored lists, so loadInstalledTaps() has to run before their results mean anything. The
 * link and PHP-FPM repairs do not use the tap lists.
 */
#include "homebrew/BrewDiagnostics.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewService.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/switching/InternalSwitcher.h"
#include "php/installations/PhpEnvironments.h"

#include <algorithm>

namespace {
// Serves all containers at once, and guards only the creation of the diagnostics, not their later
// use.
std::mutex creationLock;
} // namespace

BrewDiagnostics::BrewDiagnostics(Container* c) : container(c) {}

BrewDiagnostics& BrewDiagnostics::of(Container* container)
{
    // Held across both the test and the creation, so two threads arriving together cannot each
    // make an instance.
    std::scoped_lock lock(creationLock);
    if (!container->brewDiagnostics)
        container->brewDiagnostics = std::make_shared<BrewDiagnostics>(container);
    return *container->brewDiagnostics;
}

QStringList BrewDiagnostics::installedTaps() const
{
    // The return value is copied while the lock is held, so callers work on a snapshot that a
    // later load does not change.
    std::scoped_lock lock(m_installedTapsLock);
    return m_installedTaps;
}

void BrewDiagnostics::setInstalledTaps(QStringList taps)
{
    std::scoped_lock lock(m_installedTapsLock);
    m_installedTaps = std::move(taps);
}

QStringList BrewDiagnostics::trustedTaps() const
{
    std::scoped_lock lock(m_trustedTapsLock);
    return m_trustedTaps;
}

void BrewDiagnostics::setTrustedTaps(QStringList taps)
{
    std::scoped_lock lock(m_trustedTapsLock);
    m_trustedTaps = std::move(taps);
}

const QStringList& BrewDiagnostics::requiredTaps()
{
    static const QStringList taps{QStringLiteral("mirelkin/php"), QStringLiteral("mirelkin/extensions")};
    return taps;
}

QCoro::Task<> BrewDiagnostics::loadInstalledTaps()
{
    const QString line = shellQuote(container->paths->brew()) + QStringLiteral(" tap");
    const ShellOutput output = co_await container->shell->pipe(line, listingTimeout);
    // Homebrew prints one tap per line; the names are kept exactly as printed.
    setInstalledTaps(output.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

bool BrewDiagnostics::usesNginxFullFormula() const
{
    try {
        const QString target =
            container->filesystem->getDestinationFileFromSymlink(container->paths->binPath() + QStringLiteral("/nginx"));
        // The slashes on both sides make this match a whole folder name:
        // "../Cellar/nginx-full/1.27.0/bin/nginx" qualifies, a folder "nginx-full-old" does not.
        return target.contains(QStringLiteral("/nginx-full/"));
    } catch (const std::exception&) {
        // A link that cannot be read counts as the ordinary nginx formula.
        return false;
    }
}

QCoro::Task<bool> BrewDiagnostics::checkTapTrustSupport()
{
    // The first answer holds for the life of this instance; a Homebrew updated in the meantime is
    // not asked again.
    if (cachedSupportsTapTrust)
        co_return *cachedSupportsTapTrust;
    const ShellOutput output =
        co_await container->shell->pipe(shellQuote(container->paths->brew()) + QStringLiteral(" help trust"), listingTimeout);
    // Both streams are searched, so it does not matter which one the help text is printed to.
    // Lower-casing means the markers below must be written in lower case.
    const QString text = (output.out + QLatin1Char('\n') + output.err).trimmed().toLower();
    const bool supported = text.contains(QLatin1String("usage: brew trust")) ||
                           text.contains(QLatin1String("trust non-official tap")) || text.contains(QLatin1String("--tap"));
    cachedSupportsTapTrust = supported;
    // Said once a run: the start-up checks and the status menu each keep diagnostics of their own.
    static std::optional<bool> said;
    // An empty optional differs from either answer, so the first call logs; after that only a
    // changed answer does.
    if (said != supported) {
        said = supported;
        Log::info(supported ? QStringLiteral("[BREW] This Homebrew installation supports `brew trust`.")
                            : QStringLiteral("[BREW] This Homebrew installation does not support `brew trust`; tap "
                                             "trust checks are skipped."));
    }
    co_return supported;
}

QCoro::Task<> BrewDiagnostics::loadTrustedTaps()
{
    if (!co_await checkTapTrustSupport()) {
        setTrustedTaps({});
        // Marked as loaded although nothing was read, so untrustedRequiredTaps() does not take the
        // empty list for one still to be fetched.
        hasLoadedTrustedTaps = true;
        co_return;
    }
    const ShellOutput output = co_await container->shell->pipe(
        shellQuote(container->paths->brew()) + QStringLiteral(" trust --tap"), listingTimeout);
    QStringList taps;
    for (const QString& piece : output.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        // Tap names have the form owner/name, so lines without a slash, such as headings, are
        // dropped.
        if (trimmed.contains(QLatin1Char('/')))
            taps << trimmed;
    }
    setTrustedTaps(taps);
    hasLoadedTrustedTaps = true;
}

QCoro::Task<QStringList> BrewDiagnostics::untrustedRequiredTaps()
{
    // Without trust support the trusted list is empty, and each installed required tap would
    // wrongly appear as untrusted.
    if (!co_await checkTapTrustSupport())
        co_return QStringList{};
    if (!hasLoadedTrustedTaps)
        co_await loadTrustedTaps();
    const QStringList installed = installedTaps();
    const QStringList trusted = trustedTaps();
    QStringList result;
    // A required tap that is not installed is left out here; missingRequiredTaps() reports that
    // case. Names are compared exactly, including case.
    for (const QString& tap : requiredTaps())
        if (installed.contains(tap) && !trusted.contains(tap))
            result << tap;
    co_return result;
}

QStringList BrewDiagnostics::missingRequiredTaps() const
{
    // Before the first loadInstalledTaps() the list is empty, and all required taps come back as
    // missing.
    const QStringList installed = installedTaps();
    QStringList result;
    for (const QString& tap : requiredTaps())
        if (!installed.contains(tap))
            result << tap;
    return result;
}

QCoro::Task<bool> BrewDiagnostics::trustTap(QString tap)
{
    // Checked before the shell is used, so this method cannot extend trust to a tap outside the
    // fixed list.
    if (!requiredTaps().contains(tap)) {
        Log::err(QStringLiteral("[BREW] Only the required taps are trusted from here, not `%1`.").arg(tap));
        co_return false;
    }
    co_await container->shell->pipe(
        shellQuote(container->paths->brew()) + QStringLiteral(" trust --tap ") + shellQuote(tap), listingTimeout);
    // The output of the trust command is not looked at. The list is read again, and the tap's
    // presence in it decides the answer.
    co_await loadTrustedTaps();
    co_return trustedTaps().contains(tap);
}

bool BrewDiagnostics::installedThroughCask() const
{
    // Both signs are needed: the tap may be present without the program's cask folder, and the
    // folder without the tap.
    return installedTaps().contains(QStringLiteral("orlundt/cask")) &&
           container->filesystem->directoryExists(container->paths->caskroomPath());
}

void BrewDiagnostics::logInstallationChannel() const
{
    Log::info(installedThroughCask() ? QStringLiteral("[BREW] The app has been installed via Homebrew Cask.")
                                     : QStringLiteral("[BREW] The app has been installed directly (optimal)."));
    Log::info(usesNginxFullFormula() ? QStringLiteral("[BREW] The app will be using the `nginx-full` formula.")
                                     : QStringLiteral("[BREW] The app will be using the `nginx` formula."));
}

bool BrewDiagnostics::isCorrectPhpLink(const QString& target, const QString& version)
{
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The bound guarantees that a formula and a keg component follow "Cellar", so the two reads
    // below stay inside the list.
    for (qsizetype i = 0; i + 2 < parts.size(); ++i) {
        if (parts[i] != QLatin1String("Cellar"))
            continue;
        const QString& formula = parts[i + 1];
        const QString& keg = parts[i + 2];
        // For a versioned formula the name settles it and the keg is not compared.
        if (formula == QStringLiteral("php@") + version)
            return true;
        // The separator after the version keeps longer numbers apart. For "8.1", the kegs "8.1",
        // "8.1.30" and "8.1_1" match, but "8.10.2" does not.
        if (formula == QLatin1String("php") && (keg == version || keg.startsWith(version + QLatin1Char('.')) ||
                                                 keg.startsWith(version + QLatin1Char('_'))))
            return true;
    }
    return false;
}

namespace {

// "php@" in any case, digits, a dot and digits; one final line break is allowed too.
bool isVersionedPhpName(QStringView name)
{
    if (name.endsWith(u'\n'))
        name.chop(1);
    if (!name.startsWith(u"php@", Qt::CaseInsensitive))
        return false;
    const QStringView version = name.mid(4);
    const qsizetype dot = version.indexOf(u'.');
    const auto digits = [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // Requires exactly two numbers: "8.4" passes, while "8" has no dot, ".4" has nothing before
    // it, and "8.4.1" leaves "4.1", which is not all digits.
    return dot > 0 && digits(version.left(dot)) && digits(version.mid(dot + 1));
}

// Goes through the opt folder and removes versioned PHP links that lead to another version. Each
// entry is handled by itself, so a failure on one is logged and the rest are still checked.
void repairPhpLinks(Container* container)
{
    FileSystemProtocol& fs = *container->filesystem;
    const QString opt = container->paths->optPath();
    QStringList names;
    try {
        names = fs.getShallowContentsOfDirectory(opt);
    } catch (const std::exception&) {
        // If the folder cannot be listed there is nothing to repair, and the check ends without a
        // log line.
        return;
    }
    for (const QString& name : names) {
        // Skips the plain "php" link too: its name carries no version to compare the target with.
        if (!isVersionedPhpName(name))
            continue;
        const QString version = QString(name).remove(QStringLiteral("php@"));
        const QString link = opt + QLatin1Char('/') + name;
        QString target;
        try {
            target = fs.getDestinationFileFromSymlink(link);
        } catch (const std::exception&) {
            Log::warn(QStringLiteral("Could not read symlink at: ") + link + QStringLiteral("! Symlink check skipped."));
            // An unreadable link is left in place, since only a target that was read can prove it
            // wrong.
            continue;
        }
        if (BrewDiagnostics::isCorrectPhpLink(target, version))
            continue;
        Log::err(QStringLiteral("Symlink for ") + name + QStringLiteral(" is incorrect. Removing..."));
        try {
            fs.remove(link);
            Log::info(QStringLiteral("Incorrect symlink for ") + name + QStringLiteral(" has been successfully removed."));
        } catch (const std::exception&) {
            Log::err(QStringLiteral("Symlink for ") + name + QStringLiteral(" was incorrect but could not be removed!"));
        }
    }
}

} // namespace

QCoro::Task<> BrewDiagnostics::checkPhpSymlinks()
{
    Container* c = container;
    // Captures the container rather than this object, so it is the container that must stay alive
    // until the work has finished.
    auto work = [c] { repairPhpLinks(c); };
    co_await runMachineWork(c, std::move(work));
}

QCoro::Task<> BrewDiagnostics::checkPhpFpmIssues()
{
    Log::info(QStringLiteral("Checking for PHP-FPM issues with Valet..."));
    const auto install = container->phpEnvs ? container->phpEnvs->currentInstall() : nullptr;
    // Without a linked version there is no primary from which to work out the versions to start.
    if (!install || !install->version) {
        Log::info(QStringLiteral("Will skip check for issues if no PHP version is linked."));
        co_return;
    }
    // Patch numbers are dropped: 8.4.1 becomes "8.4", the form compared with each version in the
    // loop below.
    const QString primary = QStringLiteral("%1.%2").arg(install->version->major).arg(install->version->minor);
    InternalSwitcher switcher(container);
    for (const QString& version : switcher.versionsToStart(primary)) {
        // False means nothing was changed, so that version is not restarted.
        if (!co_await switcher.ensureFpmConfiguration(version))
            continue;
        Log::info(QStringLiteral("One or more fixes were applied for PHP ") + version + QStringLiteral("!"));
        // Stopped first and then started, so the service comes up with the changed configuration.
        // The last argument of the start marks whether this is the linked version.
        co_await switcher.stopPhpVersion(version);
        co_await switcher.startPhpVersion(version, version == primary);
    }
}

QCoro::Task<> BrewDiagnostics::checkRequiredTaps()
{
    // Both lists are refreshed before the loop, so the log lines describe the present state and
    // not an earlier check.
    co_await loadInstalledTaps();
    co_await loadTrustedTaps();
    for (const QString& tap : requiredTaps()) {
        const bool supported = co_await checkTapTrustSupport();
        if (supported && !hasLoadedTrustedTaps)
            co_await loadTrustedTaps();
        const QString named = QLatin1Char('`') + tap + QLatin1Char('`');
        // Installation is tested before trust, so a missing tap gets only the first warning.
        // Without trust support, an installed tap counts as expected.
        if (!installedTaps().contains(tap))
            Log::warn(named + QStringLiteral(" does not appear to be installed, will be noted in warnings."));
        else if (supported && !trustedTaps().contains(tap))
            Log::warn(named + QStringLiteral(" is installed, but not trusted. It will be noted in warnings."));
        else
            Log::info(QStringLiteral("As expected, ") + named + QStringLiteral(" is installed!"));
    }
}

QCoro::Task<bool> BrewDiagnostics::failsToDecodeServicesInfo(QString formula)
{
    // Anything that is not a formula name is answered as failing, without a command being run.
    if (!HomebrewNames::isFormula(formula))
        co_return true;
    // With -n, sudo fails instead of asking for a password, which nobody could type here.
    const ShellOutput output = co_await container->shell->pipe(
        QStringLiteral("sudo -n ") + shellQuote(container->paths->brew()) + QStringLiteral(" services info ") +
            shellQuote(formula) + QStringLiteral(" --json"),
        listingTimeout);
    bool decodes = false;
    try {
        // The decoded list is thrown away; what matters is only whether decoding throws.
        HomebrewService::listFromJson(output.out.toUtf8());
        decodes = true;
    } catch (const std::exception&) {
    }
    co_return !decodes;
}
