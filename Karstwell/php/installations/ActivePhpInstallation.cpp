#include "php/installations/ActivePhpInstallation.h"

#include "core/process/CommandProtocol.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/TextReading.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "php/ini/PhpExtension.h"
#include "core/versions/VersionExtractor.h"

ActivePhpInstallation::Probe ActivePhpInstallation::Probe::gather(Container* container)
{
    Probe probe;
    const QString phpConfig = container->paths->phpConfig();
    if (!container->filesystem->fileExists(phpConfig)) {
        probe.hasErrorState = true;
        return probe;
    }
    // Set before a tool runs, so every later early return yields an unhealthy installation instead
    // of none.
    probe.phpConfigExists = true;

    const QString output = container->command->execute(phpConfig, {QStringLiteral("--version")}, true);
    const auto found = VersionExtractor::from(output);
    probe.version = found ? VersionNumber::parse(*found) : std::nullopt;
    if (!probe.version) {
        probe.hasErrorState = true;
        return probe;
    }
    // PHP that starts with a warning or an error is broken enough not to trust its answers.
    if (output.contains(QStringLiteral("Warning")) || output.contains(QStringLiteral("Error"))) {
        // The version is already stored, so formula() still answers for a PHP that only printed a
        // warning.
        probe.hasErrorState = true;
        return probe;
    }

    // Each value costs one run of php, and all of them count against the single time limit in
    // load().
    probe.memoryLimit = readIniValue(container, QStringLiteral("memory_limit"));
    probe.uploadMaxFilesize = readIniValue(container, QStringLiteral("upload_max_filesize"));
    probe.postMaxSize = readIniValue(container, QStringLiteral("post_max_size"));

    probe.iniFiles = PhpConfigurationFile::fromFilePaths(
        container, PhpInstallation::listIniFiles(container, container->paths->php()));
    return probe;
}

// "--" ends php's own options, which puts the key in $argv[1]. For an unknown key ini_get gives
// false, echoed as an empty string, and formatLimit() then shows the warning sign.
QString ActivePhpInstallation::readIniValue(Container* container, const QString& key)
{
    // The key travels as an argument, never as part of the PHP code.
    return container->command->execute(container->paths->php(),
                                       {QStringLiteral("-r"), QStringLiteral("echo ini_get($argv[1]);"),
                                        QStringLiteral("--"), key},
                                       false);
}

QCoro::Task<std::shared_ptr<ActivePhpInstallation>> ActivePhpInstallation::load(Container* container)
{
    // Bounded like every probe of a PHP's tools: a linked php-config or php that hangs makes the
    // installation unhealthy when the time is up, and whoever waits goes on.
    auto gather = [container]() -> Probe {
        try {
            return Probe::gather(container);
        } catch (const std::exception& e) {
            Log::err(QStringLiteral("Could not examine the linked PHP: ") + QString::fromUtf8(e.what()));
            // A fresh Probe drops whatever was learned before the exception, the version included.
            // It claims that php-config exists so that load() reports a broken PHP, not an absent
            // one.
            Probe failed;
            failed.phpConfigExists = true;
            failed.hasErrorState = true;
            return failed;
        }
    };
    std::optional<Probe> answer = co_await runMachineWorkFor(container, PhpInstallation::probeTimeout, std::move(gather));
    if (!answer) {
        Log::err(QStringLiteral("The linked PHP did not answer within ") +
                 QString::number(PhpInstallation::probeTimeout.count()) +
                 QStringLiteral(" s and is not healthy."));
        answer.emplace();
        answer->phpConfigExists = true;
        answer->hasErrorState = true;
    }
    const Probe probe = std::move(*answer);
    if (!probe.phpConfigExists)
        co_return std::shared_ptr<ActivePhpInstallation>();
    co_return std::make_shared<ActivePhpInstallation>(container, probe);
}

QString ActivePhpInstallation::formatLimit(const QString& value)
{
    if (value == QStringLiteral("-1"))
        return QStringLiteral("∞");
    if (value.isEmpty())
        return QStringLiteral("⚠️");
    // Digits (maybe none) and at most one unit after them; one final line feed may follow.
    QStringView amount = TextReading::beforeFinalLineFeed(value);
    // Only one capital unit is cut: "512M" leaves "512" and shows as "512MB", while "512m" or
    // "1.5G" fails the digit test and shows the warning sign.
    if (amount.endsWith(u'K') || amount.endsWith(u'M') || amount.endsWith(u'G'))
        amount.chop(1);
    if (TextReading::isAllAsciiDigits(amount))
        return value + QStringLiteral("B");
    return QStringLiteral("⚠️");
}

ActivePhpInstallation::ActivePhpInstallation(Container* c, const Probe& probe)
    : container(c), version(probe.version), hasErrorState(probe.hasErrorState)
{
    if (hasErrorState) {
        const QString unknown = QStringLiteral("???");
        limits = Limits{unknown, unknown, unknown};
        return;
    }
    limits = Limits{formatLimit(probe.memoryLimit.value_or(QString())),
                    formatLimit(probe.uploadMaxFilesize.value_or(QString())),
                    formatLimit(probe.postMaxSize.value_or(QString()))};
    for (const PhpConfigurationFile::Snapshot& snapshot : probe.iniFiles) {
        auto file = std::make_shared<PhpConfigurationFile>(container, snapshot);
        // With a php set, the model has each new version of the file checked by it before writing.
        file->phpBinary = container->paths->php();
        iniFiles.append(std::move(file));
    }
}

std::optional<QString> ActivePhpInstallation::formula() const
{
    if (!version)
        return std::nullopt;
    return PhpEnvironments::formulaName(container->phpEnvs.get(), version->shortText());
}

QList<std::shared_ptr<PhpExtension>> ActivePhpInstallation::extensions() const
{
    // Collected anew on each call, since a reload can replace a file's extension objects; the
    // shared pointers keep those already handed out alive.
    QList<std::shared_ptr<PhpExtension>> result;
    for (const auto& file : iniFiles)
        result.append(file->extensions);
    return result;
}
