/*
 * Removes an extension's formula with Homebrew and then clears away the ini line that loaded it.
 * After the removal purgeOrDisableExtension() deletes the extension's default ini file or switches
 * the line off, and only then are the versions reloaded and PHP-FPM restarted. A file that cannot
 * be deleted or a line that cannot be switched off does not stop the command: it is noted in
 * cleanupProblem, and the last progress report still says success.
 */
#include "homebrew/RemovePhpExtensionCommand.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "homebrew/Actions.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewUi.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"

#include <QPointer>

QString RemovePhpExtensionCommand::getCommandTitle() const
{
    return localized(QStringLiteral("varozu.steps.removing")).arg(phpExtension.name);
}

QCoro::Task<> RemovePhpExtensionCommand::execute(ShellProtocol* shell, BrewProgressCallback onProgress)
{
    // The version is checked along with the name because purgeOrDisableExtension() puts both into
    // a path of a file it may delete.
    if (!HomebrewNames::isFormula(phpExtension.formulaName()) || !HomebrewNames::isMajorMinor(phpExtension.phpVersion))
        throw BrewCommandError(
            QStringLiteral("`%1` is not a formula name Homebrew can be asked for.").arg(phpExtension.formulaName()));
    report(onProgress, {0.2, getCommandTitle(),
                        localized(QStringLiteral("varozu.steps.removing"))
                            .arg(QLatin1Char('`') + phpExtension.name + QStringLiteral("`..."))});
    // With --ignore-dependencies Homebrew removes the formula even when another installed formula
    // needs it.
    const QString line = brewLine(extensionExports(), container->paths->brew(), QStringLiteral("remove"),
                                  {phpExtension.formulaName()}, QStringLiteral(" --force --ignore-dependencies"));
    co_await runRemoval(shell, line, localized(QStringLiteral("varozu.steps.failure")));

    report(onProgress, {0.95, getCommandTitle(), localized(QStringLiteral("varozu.steps.reloading"))});
    // Must come before the reload and the restart: PHP warns at start-up about an ini line whose
    // extension is gone.
    co_await purgeOrDisableExtension();
    co_await container->phpEnvs->reloadPhpVersions();
    co_await Actions(container).restartPhpFpm(phpExtension.phpVersion);
    co_await HomebrewUi::current().refreshActiveInstallation();
    report(onProgress, {1.0, getCommandTitle(), localized(QStringLiteral("varozu.steps.success"))});
}

namespace {

// Whether the file holds nothing but the extension's own lines, blank lines and comments.
bool holdsOnlyTheExtension(const QString& text, const QString& name)
{
    // The extension's own line plus a "#" comment gives true; a further setting such as
    // memory_limit=1G gives false and so keeps the file. A text with only blank lines gives true
    // as well.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Tested before the semicolon check, so a line that isExtensionLine() accepts is judged by
        // its name even if it starts with ";". A line for another extension keeps the file.
        if (PhpExtension::isExtensionLine(line)) {
            const auto parsed = PhpExtension::from(nullptr, {line}, QString());
            if (!parsed.isEmpty() && parsed.first()->name == name)
                continue;
            return false;
        }
        if (line.startsWith(QLatin1Char(';')))
            continue;
        return false;
    }
    return true;
}

} // namespace

QCoro::Task<> RemovePhpExtensionCommand::purgeOrDisableExtension()
{
    const auto& cached = container->phpEnvs->cachedPhpInstallations();
    const auto installation = cached.constFind(phpExtension.phpVersion);
    if (installation == cached.constEnd() || !*installation)
        co_return;
    // Sharing ownership keeps the entry alive across the await below, even if the cached list is
    // replaced meanwhile.
    std::shared_ptr<PhpExtension> entry;
    for (const auto& extension : (*installation)->extensions())
        if (extension->name == phpExtension.name) {
            entry = extension;
            break;
        }
    if (!entry)
        co_return;
    // The list was read before the removal, which may have taken the file away with the formula.
    if (!container->filesystem->fileExists(entry->file)) {
        Log::info(QStringLiteral("The extension's line went with `%1`, which is no longer there.").arg(entry->file));
        co_return;
    }

    // For version 8.3 and an extension named redis this is <etc>/php/8.3/conf.d/20-redis.ini.
    const QString ownFile = container->paths->etcPath() + QStringLiteral("/php/") + phpExtension.phpVersion +
                            QStringLiteral("/conf.d/20-") + phpExtension.name + QStringLiteral(".ini");
    bool purge = false;
    // Only a file at exactly this path can be deleted; a line found anywhere else, such as in
    // php.ini, is at most switched off.
    if (entry->file == ownFile) {
        try {
            purge = holdsOnlyTheExtension(container->filesystem->getStringFromFile(ownFile), phpExtension.name);
        } catch (const std::exception&) {
            // A file that cannot be read is treated as holding other settings, so it is kept and
            // the line is switched off instead.
            purge = false;
        }
    }
    if (purge) {
        Log::info(QStringLiteral("The extension was found in a default extension .ini location. Purging that .ini file."));
        try {
            container->filesystem->remove(ownFile);
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The file `%1` could not be removed.").arg(ownFile));
            cleanupProblem = localized(QStringLiteral("phpextman.removal.file_left"))
                                 .arg(ownFile, QString::fromUtf8(error.what()));
        }
        // Reached after a failed deletion too, so the line is not toggled as a second attempt.
        co_return;
    }
    Log::info(QStringLiteral("The extension was not found in a default location. Disabling the extension only."));
    // A line that is already off loads nothing, and toggling it would switch it on.
    if (!entry->enabled)
        co_return;
    // Told as part of the removal's outcome, not as a toggle the user did not ask for.
    const bool switchedOff = co_await entry->toggle(PhpExtension::Failure::leftToCaller);
    if (!switchedOff)
        cleanupProblem = localized(QStringLiteral("phpextman.removal.line_left")).arg(entry->file, entry->toggleProblem);
}
