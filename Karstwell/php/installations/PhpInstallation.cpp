/*
 * Describes one installed PHP version from the answers of its own tools. The work is split in two:
 * Probe::gather() blocks while it runs php-config and php, and the constructor then turns the
 * finished probe into version, health and ini files without starting those tools itself. Absent
 * answers carry meaning between the two halves, so a field that gather() leaves unset must not be
 * replaced by an empty text.
 */
#include "php/installations/PhpInstallation.h"

#include "core/process/CommandProtocol.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/DebugText.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "core/versions/VersionExtractor.h"

QStringList PhpInstallation::listIniFiles(Container* container, const QString& php)
{
    // grep -o prints each matching path on a line of its own, so "Loaded Configuration File:
    // /opt/php.ini" yields "/opt/php.ini". The pattern stops at spaces, and a path containing one
    // is not returned whole.
    const ShellOutput output =
        container->shell->sync(shellQuote(php) + QStringLiteral(" --ini | grep -E -o '(/[^ ]+\\.ini)'"));
    return output.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

PhpInstallation::Probe PhpInstallation::Probe::gather(Container* container, const QString& version)
{
    const QString bin = container->paths->optPath() + QStringLiteral("/php@") + version + QStringLiteral("/bin");
    const QString phpConfig = bin + QStringLiteral("/php-config");
    const QString php = bin + QStringLiteral("/php");

    Probe probe;
    // versionOutput stays unset when php-config does not exist, which the constructor reads as a
    // missing binary. An answer that cannot be parsed is a different case and makes the
    // installation unhealthy.
    if (container->filesystem->fileExists(phpConfig)) {
        const CommandRun run = container->command->run(phpConfig, {QStringLiteral("--version")});
        probe.versionOutput = run.text().trimmed();
        probe.versionProblem = run.problem(phpConfig + QStringLiteral(" --version"));
    }
    // Standard error is merged so that dynamic loader failures show up in the answer.
    if (container->filesystem->fileExists(php))
        probe.healthOutput = container->command->execute(php, {QStringLiteral("-v")}, false, true).trimmed();
    probe.iniFiles = PhpConfigurationFile::fromFilePaths(container, listIniFiles(container, php));
    return probe;
}

PhpInstallation::Probe::Probe(Container* container, const QString& version) : Probe(gather(container, version)) {}

// The version given by name serves until php-config reports a fuller one, such as 8.3.12 for
// "8.3"; a name that cannot be parsed starts as 0.0.
PhpInstallation::PhpInstallation(Container* c, const QString& version, const Probe& probe)
    : container(c), versionNumber(VersionNumber::parse(version).value_or(VersionNumber(0, 0)))
{
    // The timeout must be tested first, because a timed-out probe has no version output either and
    // would otherwise count as a missing binary.
    if (probe.timedOut) {
        isHealthy = false;
    } else if (!probe.versionOutput) {
        isMissingBinary = true;
    } else {
        const QString& output = *probe.versionOutput;
        const auto found = VersionExtractor::from(output);
        const auto parsed = found ? VersionNumber::parse(*found) : std::nullopt;
        if (parsed) {
            versionNumber = *parsed;
            // An output such as "8.5.0-dev" marks a pre-release, which
            // PhpEnvironments::fallbackVersion() passes over while a released version exists.
            isPreRelease = output.contains(QStringLiteral("-dev"));
        } else {
            isHealthy = false;
            // A php-config that failed says how (not the marker that stands for its missing answer).
            Log::err(QStringLiteral("Could not parse php-config output for PHP ") + shortVersion() + QStringLiteral(": ") +
                     (probe.versionProblem.isEmpty() ? debugText(output) : probe.versionProblem));
        }
    }

    // These checks are separate from the version result and can only take health away: a readable
    // version does not outweigh a php that fails to start.
    if (probe.healthOutput) {
        const QString& output = *probe.healthOutput;
        if (output.isEmpty() || output.contains(QStringLiteral("HANDLE_READ_FAILURE"))) {
            Log::err(QStringLiteral("No output. PHP ") + shortVersion() + QStringLiteral(" is not healthy!"));
            isHealthy = false;
        }
        if (output.contains(QStringLiteral("UNCAUGHT_SIGNAL"))) {
            Log::err(QStringLiteral("Uncaught signal, PHP ") + shortVersion() + QStringLiteral(" is not healthy!"));
            isHealthy = false;
        }
        // Both texts are required, so a message that merely mentions one of them does not count as
        // a failure of dyld, the macOS dynamic loader.
        if (output.contains(QStringLiteral("Library not loaded")) && output.contains(QStringLiteral("dyld"))) {
            Log::err(QStringLiteral("dyld error, PHP ") + shortVersion() + QStringLiteral(" is not healthy!"));
            isHealthy = false;
        }
    }

    // The path uses the version as it was passed in, since the opt folder carries that name and
    // not the full number php-config may have reported.
    const QString php = container->paths->optPath() + QStringLiteral("/php@") + version + QStringLiteral("/bin/php");
    for (const PhpConfigurationFile::Snapshot& snapshot : probe.iniFiles) {
        auto file = std::make_shared<PhpConfigurationFile>(container, snapshot);
        file->phpBinary = php;
        iniFiles.append(std::move(file));
    }

    QStringList enabled;
    // extensions() reads iniFiles, so this has to come after the loop that fills it.
    for (const auto& extension : extensions()) {
        if (extension->enabled)
            enabled.append(extension->name);
    }
    Log::info(QStringLiteral("PHP ") + shortVersion() + QStringLiteral(" has the following extensions enabled: ") +
              quotedList(enabled));
}

QString PhpInstallation::shortVersion() const
{
    return versionNumber.shortText();
}

QString PhpInstallation::formula() const
{
    return PhpEnvironments::formulaName(container->phpEnvs.get(), shortVersion());
}

QList<std::shared_ptr<PhpExtension>> PhpInstallation::extensions() const
{
    // The list is built anew on each call, but its pointers are shared with the files, so a change
    // to an extension is seen in both places.
    QList<std::shared_ptr<PhpExtension>> result;
    for (const auto& file : iniFiles)
        result.append(file->extensions);
    return result;
}
