/*
 * Measures what the machine already has for a PHP setup by testing files and running short shell
 * commands. probe() gathers the answers one after another into a single OnboardingProgress,
 * awaiting those that need the shell. The checks store no result of their own and reach everything
 * through the container, which must therefore outlive a probe that is still waiting.
 */
#include "onboarding/wizard/OnboardingEnvironmentProbe.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/ShellEnvironment.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "platform/Platform.h"

QCoro::Task<OnboardingProgress> OnboardingEnvironmentProbe::probe() const
{
    OnboardingProgress progress;
    container->paths->detectComposerBinary();
    progress.valetInstalled = valetInstalled();
    progress.valetTrusted = co_await valetTrusted();
    progress.developerToolsInstalled = co_await developerToolsInstalled();
    progress.homebrewInstalled = homebrewInstalled();
    progress.pathConfigured = ShellEnvironment::isPathConfigured(*container);
    progress.phpInstalled = co_await phpInstalled();
    progress.composerInstalled = composerInstalled();
    co_return progress;
}

// The executable may sit in either of two places, but without the configuration folder it does not
// count as an installed Valet.
bool OnboardingEnvironmentProbe::valetInstalled() const
{
    FileSystemProtocol& files = *container->filesystem;
    const Paths& paths = *container->paths;
    const bool executable =
        files.fileExists(paths.binPath() + QStringLiteral("/valet")) ||
        files.fileExists(paths.homePath() + QStringLiteral("/.composer/vendor/bin/valet"));
    return executable && files.directoryExists(paths.homePath() + QStringLiteral("/.config/valet"));
}

// Both fragments must name the executables under the current bin folder: with /opt/homebrew/bin,
// the brew file has to contain /opt/homebrew/bin/brew. A fragment written for another folder, or
// one that prints nothing, gives false.
QCoro::Task<bool> OnboardingEnvironmentProbe::valetTrusted() const
{
    ShellProtocol& shell = *container->shell;
    const QString bin = container->paths->binPath();
    // The fragments `valet trust` writes, in the machine's own sudoers folder.
    const QString folder = platform::sudoersFolder(container->systemContext.layout);
    const QString readBrew = QStringLiteral("cat ") + folder + QStringLiteral("/brew");
    const QString readValet = QStringLiteral("cat ") + folder + QStringLiteral("/valet");
    const ShellOutput brew = co_await shell.pipe(readBrew, commandTimeout);
    const ShellOutput valet = co_await shell.pipe(readValet, commandTimeout);
    co_return brew.out.contains(bin + QStringLiteral("/brew")) &&
        valet.out.contains(bin + QStringLiteral("/valet"));
}

QCoro::Task<bool> OnboardingEnvironmentProbe::developerToolsInstalled() const
{
    const ShellOutput output =
        co_await container->shell->pipe(QStringLiteral("/usr/bin/xcode-select -p"), commandTimeout);
    // Any error text counts as missing, even when a path was printed as well.
    co_return !output.out.trimmed().isEmpty() && output.err.isEmpty();
}

bool OnboardingEnvironmentProbe::homebrewInstalled() const
{
    return container->filesystem->fileExists(container->paths->binPath() + QStringLiteral("/brew"));
}

QCoro::Task<bool> OnboardingEnvironmentProbe::phpInstalled() const
{
    const Paths& paths = *container->paths;
    if (container->filesystem->fileExists(paths.binPath() + QStringLiteral("/php")))
        co_return true;
    const ShellOutput output = co_await container->shell->pipe(
        QStringLiteral("ls ") + shellQuote(paths.optPath()) + QStringLiteral(" | grep php"),
        commandTimeout);
    co_return output.out.contains(QStringLiteral("php"));
}

bool OnboardingEnvironmentProbe::composerInstalled() const
{
    // Detects again although probe() already did, so the answer is also current when this is
    // called alone.
    container->paths->detectComposerBinary();
    return container->paths->composer().has_value();
}
