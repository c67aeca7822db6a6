/*
 * Carries out service, repair and folder actions for one container. Service actions pick a formula
 * and hand it to a brew call that is awaited, the permission repair builds one shell script and
 * runs it with administrator rights, and the folder actions build a path and have the file manager
 * reveal it. The phpinfo page is made by blocking code that the coroutine hands to a helper, so
 * the main thread can go on meanwhile.
 */
#include "homebrew/Actions.h"

#include "core/AlertableError.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/process/BrewRunner.h"
#include "core/Container.h"
#include "homebrew/HomebrewFormula.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewUi.h"
#include "homebrew/OwnershipRepair.h"
#include "php/switching/InternalSwitcher.h"
#include "php/installations/PhpEnvironments.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

namespace {

// The formula is taken by value so that the coroutine keeps its own copy while it is suspended;
// callers pass temporaries.
QCoro::Task<> restart(Container* container, HomebrewFormula formula)
{
    const QStringList arguments{QStringLiteral("services"), QStringLiteral("restart"), formula.name};
    co_await brew(container, arguments, formula.elevated);
}

QCoro::Task<> stop(Container* container, HomebrewFormula formula)
{
    const QStringList arguments{QStringLiteral("services"), QStringLiteral("stop"), formula.name};
    co_await brew(container, arguments, formula.elevated);
}

HomebrewFormula dnsmasq()
{
    return HomebrewFormula(QStringLiteral("dnsmasq"), true);
}

// The private folder of this run's phpinfo pages: made on first use with mode 0700 and random
// name, and removed when the program ends.
QString phpInfoFolder()
{
    // Guards the check and the creation together, so two renders at once share one folder. An
    // invalid folder is replaced on the next call.
    static std::mutex lock;
    static std::unique_ptr<QTemporaryDir> folder;
    std::scoped_lock guard(lock);
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/karstwell-phpinfo-XXXXXX"));
    return folder->isValid() ? folder->path() : QString();
}

// Blocking: writes the source, runs php-cgi on it without a shell and keeps its page.
QString renderPhpInfo(const QString& phpCgi)
{
    const QString folder = phpInfoFolder();
    if (folder.isEmpty())
        throw PhpInfoError(QStringLiteral("No private folder for the phpinfo page could be made."));
    // Each page has its own subfolder, so renders do not meet. It must outlive this function for
    // the page to be opened, hence no automatic removal; it goes with the outer folder when the
    // program ends.
    QTemporaryDir run(folder + QStringLiteral("/page-XXXXXX"));
    run.setAutoRemove(false);
    if (!run.isValid())
        throw PhpInfoError(QStringLiteral("No private folder for the phpinfo page could be made."));
    const QString source = run.filePath(QStringLiteral("phpinfo.php"));
    const QString page = run.filePath(QStringLiteral("phpinfo.html"));

    QFile sourceFile(source);
    // NewOnly refuses a file that already exists. 16 is the length of the source text in bytes and
    // has to change with it; the flush makes sure php-cgi finds all of it.
    if (!sourceFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        sourceFile.write("<?php phpinfo();") != 16 || !sourceFile.flush())
        throw PhpInfoError(QStringLiteral("The phpinfo source could not be written to %1.").arg(source));
    sourceFile.close();

    QProcess process;
    // Keeps error output out of the HTML, which is read from standard output alone.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The -q option leaves out the HTTP headers, which would otherwise stand at the top of the
    // page.
    process.start(phpCgi, {QStringLiteral("-q"), source});
    if (!process.waitForStarted(10000))
        throw PhpInfoError(QStringLiteral("%1 could not be started.").arg(phpCgi));
    if (!process.waitForFinished(30000)) {
        // Killed and then waited for briefly, so that the process is gone before its QProcess
        // object is destroyed.
        process.kill();
        process.waitForFinished(2000);
        throw PhpInfoError(QStringLiteral("%1 did not finish in time.").arg(phpCgi));
    }
    const QByteArray html = process.readAllStandardOutput();
    // An empty output counts as a failure even with exit code 0, as there would be nothing to
    // show.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || html.isEmpty())
        throw PhpInfoError(QStringLiteral("%1 did not produce the phpinfo page (exit status %2).")
                               .arg(phpCgi)
                               .arg(process.exitCode()));

    QFile pageFile(page);
    if (!pageFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) || pageFile.write(html) != html.size() ||
        !pageFile.flush())
        throw PhpInfoError(QStringLiteral("The phpinfo page could not be written to %1.").arg(page));
    return page;
}

} // namespace

QCoro::Task<> Actions::restartPhpFpm()
{
    co_await restart(container, HomebrewFormula::php(container));
}

QCoro::Task<> Actions::restartPhpFpm(QString version)
{
    if (!HomebrewNames::isMajorMinor(version)) {
        Log::err(QStringLiteral("Not restarting PHP-FPM for `%1`: not a major.minor version.").arg(version));
        co_return;
    }
    // Starts from the container's own PHP formula and swaps only the name, so the elevated flag is
    // kept for the other version.
    HomebrewFormula formula = HomebrewFormula::php(container);
    formula.name = HomebrewNames::phpFormula(container, version);
    co_await restart(container, formula);
}

QCoro::Task<> Actions::restartNginx()
{
    co_await restart(container, HomebrewFormula::nginx(container));
}

QCoro::Task<> Actions::restartDnsMasq()
{
    co_await restart(container, dnsmasq());
}

QCoro::Task<> Actions::stopValetServices()
{
    // One after another: should a stop throw, the later ones are not tried.
    co_await stop(container, HomebrewFormula::php(container));
    co_await stop(container, HomebrewFormula::nginx(container));
    co_await stop(container, dnsmasq());
}

QString Actions::fixHomebrewPermissionsScript() const
{
    QStringList formulae{HomebrewFormula::nginx(container).name, dnsmasq().name};
    for (const QString& version : container->phpEnvs->availablePhpVersions()) {
        // Checked while the list is built, so one unusable version ends the whole repair before
        // any command is run.
        if (!HomebrewNames::isMajorMinor(version))
            throw KarstwellError(QStringLiteral("The PHP version `%1` cannot be used in an ownership repair.").arg(version));
        formulae << HomebrewNames::phpFormula(container, version);
    }

    const QString brewPath = shellQuote(container->paths->brew());
    QStringList stops, folders;
    for (const QString& formula : formulae) {
        stops << brewPath + QStringLiteral(" services stop ") + shellQuote(formula);
        folders << container->paths->cellarPath() + QLatin1Char('/') + formula;
    }
    // One root step for every folder: it gives them to the user without following a link, and
    // only below the Cellar.
    const QString owners = OwnershipRepair::line(container, folders);
    // Start again what the user had running, so the repair does not leave the sites down.
    QStringList starts;
    // Every PHP version is stopped above, but of these only the container's current PHP formula is
    // started again.
    for (const QString& formula :
         {HomebrewFormula::nginx(container).name, dnsmasq().name, HomebrewFormula::php(container).name})
        starts << brewPath + QStringLiteral(" services start ") + shellQuote(formula);
    // Joined with "&&", so a failing step ends the script: ownership is not touched unless every
    // stop succeeded, and nothing starts unless the ownership step did. With PHP 8.1 and 8.3
    // installed there are four stops, one ownership step and three starts.
    return (stops + QStringList{owners} + starts).join(QStringLiteral(" && "));
}

QCoro::Task<> Actions::fixHomebrewPermissions()
{
    // Built before any rights are asked for, so a name that is refused leaves the system
    // unchanged.
    const QString script = fixHomebrewPermissionsScript();
    co_await PrivilegedCommandRunner::runIn(container, script, PrivilegedCommandReason::homebrewOwnership);
}

QString Actions::expandTilde(const QString& path) const
{
    // Only the user's own "~" is expanded: "~/x" becomes the home path plus "/x", while "~other/x"
    // is returned unchanged.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return container->paths->homePath() + path.mid(1);
    return path;
}

void Actions::openGenericPhpConfigFolder()
{
    HomebrewUi::current().revealInFileManager(QUrl::fromLocalFile(container->paths->etcPath() + QStringLiteral("/php")));
}

void Actions::openPhpConfigFolder(const QString& version)
{
    // Points at the php.ini inside the version's folder, such as php/8.2/php.ini below the etc
    // path, rather than at the folder.
    HomebrewUi::current().revealInFileManager(
        QUrl::fromLocalFile(container->paths->etcPath() + QStringLiteral("/php/") + version + QStringLiteral("/php.ini")));
}

QUrl Actions::globalComposerFile() const
{
    // Held in a local because the iterator below points into it.
    const QHash<QString, QString> exports = container->shell->exports();
    const auto home = exports.constFind(QStringLiteral("COMPOSER_HOME"));
    const QString path = home != exports.constEnd() ? expandTilde(*home) + QStringLiteral("/composer.json")
                                                     : expandTilde(QStringLiteral("~/.composer/composer.json"));
    return QUrl::fromLocalFile(path);
}

void Actions::openGlobalComposerFolder()
{
    HomebrewUi::current().revealInFileManager(globalComposerFile());
}

void Actions::openValetConfigFolder()
{
    HomebrewUi::current().revealInFileManager(QUrl::fromLocalFile(expandTilde(QStringLiteral("~/.config/valet"))));
}

void Actions::openAppConfigFolder()
{
    HomebrewUi::current().revealInFileManager(QUrl::fromLocalFile(expandTilde(QStringLiteral("~/.config/karstwell"))));
}

QCoro::Task<QUrl> Actions::createTempPhpInfoFile()
{
    const QString phpCgi = container->paths->binPath() + QStringLiteral("/php-cgi");
    // The path is worked out beforehand and copied into the lambda, so the blocking work does not
    // touch the container.
    auto work = [phpCgi] { return renderPhpInfo(phpCgi); };
    const QString page = co_await runBlocking(std::move(work));
    co_return QUrl::fromLocalFile(page);
}

QCoro::Task<> Actions::fixMyValet()
{
    const std::optional<QString> alias = container->phpEnvs->brewPhpAlias();
    // The alias wins; the fallback is asked for only when there is none. With neither, the switch
    // is skipped and the restarts still run.
    std::optional<QString> target = alias ? alias : container->phpEnvs->fallbackVersion();
    if (target) {
        InternalSwitcher switcher(container);
        co_await switcher.performSwitch(*target);
    } else {
        Log::warn(QStringLiteral("No PHP version to switch to; only restarting the services."));
    }
    // Runs after the switch has finished, so restartPhpFpm() asks for the PHP formula only then.
    // An exception from the switch leaves the services without a restart from here.
    co_await restartDnsMasq();
    co_await restartPhpFpm();
    co_await restartNginx();
}
