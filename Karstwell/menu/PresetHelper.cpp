#include "menu/PresetHelper.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "homebrew/Actions.h"
#include "menu/MainMenu.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/LocalNotification.h"

#include <QJsonDocument>
#include <QTimer>
#include <exception>

namespace {

std::optional<Preset>& rollbackSlot()
{
    static std::optional<Preset> slot;
    return slot;
}

std::optional<QString> activeMajorMinor(Container* container)
{
    const auto& install = container->phpEnvs->currentInstall();
    if (!install || !install->version)
        return std::nullopt;
    return QString::number(install->version->major) + QLatin1Char('.') +
           QString::number(install->version->minor);
}

void showUnavailable(Container* container, const QString& version)
{
    const QString available = container->phpEnvs->availablePhpVersions().join(QStringLiteral(", "));
    QTimer::singleShot(0, [version, available] {
        KwAlert()
            .withInformation(
                localized(QStringLiteral("alert.php_switch_unavailable.title")),
                localized(QStringLiteral("alert.php_switch_unavailable.subtitle")).arg(version),
                localized(QStringLiteral("alert.php_switch_unavailable.info")).arg(version, available))
            .withPrimary(localized(QStringLiteral("alert.php_switch_unavailable.ok")))
            .show(KwAlertUrgency::bringToFront);
    });
}

// Entries that would break a php.ini line apart are dropped, each with a log line.
Preset withoutUnsafeEntries(Preset preset)
{
    while (const std::optional<QString> entry = preset.unsafeEntry()) {
        Log::err(QStringLiteral("Preset \"") + preset.name + QStringLiteral("\": skipping the entry \"") +
                 QString(*entry)
                     .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                     .replace(QLatin1Char('\r'), QStringLiteral("\\r")) +
                 QStringLiteral("\", it is not a valid php.ini line."));
        if (preset.version == *entry) {
            preset.version.reset();
            continue;
        }
        preset.configuration.remove(*entry);
        preset.extensions.remove(*entry);
    }
    return preset;
}

} // namespace

const std::optional<Preset>& PresetHelper::rollbackPreset()
{
    return rollbackSlot();
}

void PresetHelper::setRollbackPreset(std::optional<Preset> preset)
{
    rollbackSlot() = std::move(preset);
}

QString PresetHelper::revertFilePath(Container* container)
{
    return container->paths->homePath() + QStringLiteral("/.config/karstwell/preset_revert.json");
}

namespace {

// What the revert file holds: its text, or why it could not be read; nothing when there is none.
// Blocking: runs on the blocking pool at launch.
struct RevertFileRead
{
    bool exists = false;
    QString text;
    QString problem;
};

RevertFileRead readRevertFile(const std::shared_ptr<FileSystemProtocol>& fs, const QString& path)
{
    RevertFileRead read;
    try {
        if (!fs->anyExists(path))
            return read;
        read.exists = true;
        read.text = fs->getStringFromFile(path);
    } catch (const std::exception& e) {
        read.problem = QString::fromUtf8(e.what());
    }
    return read;
}

} // namespace

void PresetHelper::applyRevertFile(Container* container, const QString& path, bool exists, const QString& text,
                                   QString problem)
{
    rollbackSlot().reset();
    if (!exists)
        return;
    if (!problem.isEmpty()) {
        // Not read (no right to, too large, not a regular file): what it holds is unknown, and it
        // may be the only way back. It stays for the user to mend.
        Log::warn(QStringLiteral("The preset revert file `") + path + QStringLiteral("` could not be read (") +
                  problem + QStringLiteral("); it is kept as it is and no revert is offered."));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (document.isObject()) {
        try {
            rollbackSlot() = Preset::fromJson(document.object());
            return;
        } catch (const std::exception& e) {
            rollbackSlot().reset();
            problem = QString::fromUtf8(e.what());
        }
    } else {
        problem = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                : QStringLiteral("it holds no preset");
    }
    // Read and found broken: nothing can be reverted to with it, so it goes.
    Log::warn(QStringLiteral("The preset revert file `") + path + QStringLiteral("` holds no preset (") + problem +
              QStringLiteral("); it was removed and no revert is offered."));
    try {
        container->filesystem->remove(path);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("The preset revert file could not be removed: ") + QString::fromUtf8(e.what()));
    }
}

void PresetHelper::loadRollbackPresetFromFile(Container* container)
{
    const QString path = revertFilePath(container);
    const RevertFileRead read = readRevertFile(container->filesystem, path);
    applyRevertFile(container, path, read.exists, read.text, read.problem);
}

QCoro::Task<> PresetHelper::loadRollbackPresetInBackground(Container* container)
{
    // The caller keeps the container for the load; the read holds its own file system.
    const QString path = revertFilePath(container);
    auto work = [fs = container->filesystem, path] { return readRevertFile(fs, path); };
    const RevertFileRead read = co_await runMachineWork(container, std::move(work));
    applyRevertFile(container, path, read.exists, read.text, read.problem);
}

void PresetHelper::removeRevertFile(Container* container)
{
    const QString path = revertFilePath(container);
    try {
        if (container->filesystem->fileExists(path))
            container->filesystem->remove(path);
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Could not remove the revert file: ") + QString::fromUtf8(e.what()));
    }
}

bool PresetHelper::writeRevertFile(Container* container, const Preset& snapshot)
{
    try {
        const QString path = revertFilePath(container);
        container->filesystem->createDirectory(path.section(QLatin1Char('/'), 0, -2), true);
        container->filesystem->writeAtomicallyToFile(
            path, QString::fromUtf8(QJsonDocument(snapshot.toJson()).toJson(QJsonDocument::Compact)));
        return true;
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Could not write the revert file: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

Preset PresetHelper::snapshot(Container* container, const Preset& preset,
                              std::optional<QString> previousVersion)
{
    Preset snapshot;
    snapshot.name = Preset::revertName();
    snapshot.version = std::move(previousVersion);
    const auto& install = container->phpEnvs->currentInstall();
    if (install) {
        const QList<std::shared_ptr<PhpExtension>> extensions = install->extensions();
        for (auto it = preset.extensions.cbegin(); it != preset.extensions.cend(); ++it)
            for (const auto& extension : extensions)
                if (extension->name == it.key() && extension->enabled != it.value()) {
                    snapshot.extensions.insert(it.key(), extension->enabled);
                    break;
                }
    }
    // Every key a file defines is recorded, wherever it stands in the map; a key no file
    // defines is not written by the apply either, so there is nothing to undo for it.
    for (auto it = preset.configuration.cbegin(); it != preset.configuration.cend(); ++it) {
        const std::shared_ptr<PhpConfigurationFile> file = container->phpEnvs->getConfigFile(it.key());
        if (!file)
            continue;
        const std::optional<PhpConfigurationFile::ConfigValue> value = file->get(it.key());
        snapshot.configuration.insert(it.key(), value ? std::optional(value->value) : std::nullopt);
    }
    return snapshot;
}

QCoro::Task<> PresetHelper::applyConfigurationValue(Container* container, QString key, QString value)
{
    const std::shared_ptr<PhpConfigurationFile> file = container->phpEnvs->getConfigFile(key);
    if (!file || !file->has(key))
        co_return;
    // The empty value (a null in the preset or its revert) is written as PHP's empty text, "":
    // a line "key =" with nothing after it would no longer define the key at all.
    if (value.trimmed().isEmpty())
        value = QStringLiteral("\"\"");
    Log::info(QStringLiteral("Setting config value ") + key + QStringLiteral(" in ") + file->filePath);
    try {
        co_await file->replace(key, value);
    } catch (const std::exception&) {
        Log::err(QStringLiteral("Setting ") + key + QStringLiteral(" to ") + value +
                 QStringLiteral(" failed."));
    }
}

QCoro::Task<> PresetHelper::applyExtensions(Container* container, QMap<QString, bool> extensions)
{
    for (auto it = extensions.cbegin(); it != extensions.cend(); ++it) {
        const auto& install = container->phpEnvs->currentInstall();
        if (!install)
            co_return;
        // Read afresh for every entry: a toggle reloads its file.
        for (const auto& extension : install->extensions()) {
            if (extension->name != it.key() || extension->enabled == it.value())
                continue;
            Log::info(QStringLiteral("Toggling extension ") + extension->name + QStringLiteral(" in ") +
                      extension->file);
            const std::shared_ptr<PhpExtension> keep = extension;
            co_await keep->toggle();
            break;
        }
    }
}

QCoro::Task<> PresetHelper::apply(Container* container, Preset requested)
{
    const Preset preset = withoutUnsafeEntries(std::move(requested));
    const bool isRevert = preset.isRevert();
    const std::optional<QString> before = activeMajorMinor(container);
    const bool changesVersion = preset.version && preset.version != before;

    if (changesVersion && !container->phpEnvs->availablePhpVersions().contains(*preset.version)) {
        // Checked before anything is written, so the previous rollback stays valid.
        showUnavailable(container, *preset.version);
        {
            // Named first: g++ 12 destroys a temporary inside co_await twice.
            Actions actionsStep(container);
            co_await actionsStep.restartPhpFpm();
        }
        co_return;
    }

    if (isRevert) {
        // A snapshot's values belong to the version that is active now; they go back before
        // the version does.
        for (auto it = preset.configuration.cbegin(); it != preset.configuration.cend(); ++it)
            co_await applyConfigurationValue(container, it.key(), it.value().value_or(QString()));
        co_await applyExtensions(container, preset.extensions);
        if (changesVersion && !co_await MainMenu::shared().switchInsideLane(*preset.version))
            co_return;
    } else {
        if (preset.version && !changesVersion)
            Log::info(QStringLiteral("The version we are supposed to switch to is already active."));
        // A switch that did not take effect has told the user; nothing is edited on the wrong version.
        if (changesVersion && !co_await MainMenu::shared().switchInsideLane(*preset.version))
            co_return;
        if (!container->phpEnvs->currentInstall()) {
            Log::info(QStringLiteral("Cannot toggle extensions if no PHP version is linked."));
            co_return;
        }
        // Recorded from the version the edits go to, after any switch.
        const Preset revert = snapshot(container, preset, changesVersion ? before : std::nullopt);
        if (writeRevertFile(container, revert))
            loadRollbackPresetFromFile(container);
        if (!rollbackSlot())
            rollbackSlot() = revert;
        for (auto it = preset.configuration.cbegin(); it != preset.configuration.cend(); ++it)
            co_await applyConfigurationValue(container, it.key(), it.value().value_or(QString()));
        co_await applyExtensions(container, preset.extensions);
    }

    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(container);
        co_await actionsStep.restartPhpFpm();
    }

    const QString name = preset.name;
    QTimer::singleShot(0, [isRevert, name] {
        if (isRevert)
            LocalNotification::send(localized(QStringLiteral("notification.preset_reverted_title")),
                                    localized(QStringLiteral("notification.preset_reverted_desc")),
                                    PreferenceName::notifyAboutPresets);
        else
            LocalNotification::send(localized(QStringLiteral("notification.preset_applied_title")),
                                    localized(QStringLiteral("notification.preset_applied_desc")).arg(name),
                                    PreferenceName::notifyAboutPresets);
    });
}
