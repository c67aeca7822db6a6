/*
 * Compares the latest known Valet release with the laravel/valet constraint in the global
 * composer.json and shows an alert that depends on the result. checkForUpgrade() reads and
 * compares at once, then passes plain values to presentUpgradeAvailable() through a timer.
 * Accepting starts the global update in a ComposerWindow, and success leads to presentUpgraded().
 * The revealer callback is the one piece of shared state and must be installed before the
 * open-composer button has an effect.
 */
#include "valet/ValetUpgrader.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "valet/ComposerWindow.h"
#include "valet/PhpConstraint.h"
#include "valet/Valet.h"

#include <QDir>
#include <QTimer>

namespace {

// A function-local static exists from its first use, so installing the revealer does not depend on
// the order of static initialisation.
std::function<void()>& revealer()
{
    static std::function<void()> reveal;
    return reveal;
}

} // namespace

void ValetUpgrader::setComposerFileRevealer(std::function<void()> reveal)
{
    revealer() = std::move(reveal);
}

std::optional<QString> ValetUpgrader::globalComposerFile(Container* container)
{
    QStringList homes;
    const QString configured = qEnvironmentVariable("COMPOSER_HOME");
    // An empty COMPOSER_HOME is treated like an unset one; it would otherwise point at
    // /composer.json in the root folder.
    if (!configured.isEmpty())
        homes.append(configured);
    homes.append(QStringLiteral("~/.composer"));
    homes.append(QStringLiteral("~/.config/composer"));
    // The first existing file wins. With COMPOSER_HOME=/opt/c the order is /opt/c, ~/.composer,
    // ~/.config/composer, so a configured folder without the file falls through to the defaults.
    for (const QString& home : std::as_const(homes)) {
        const QString file = home + QStringLiteral("/composer.json");
        if (container->filesystem->fileExists(file))
            return file;
    }
    return std::nullopt;
}

std::optional<ComposerJson> ValetUpgrader::readGlobalComposerConstraint(Container* container)
{
    const std::optional<QString> file = globalComposerFile(container);
    if (!file) {
        Log::err(QStringLiteral("The global Composer file is missing. This should, uh, not happen!"));
        return std::nullopt;
    }
    // Covers both reading and decoding; either failure leaves checkForUpgrade() with the
    // constraint "unknown".
    try {
        return ComposerJson::fromJson(container->filesystem->getStringFromFile(*file).toUtf8());
    } catch (const std::exception&) {
        Log::err(QStringLiteral("Something went wrong reading the Composer JSON file."));
        return std::nullopt;
    }
}

ValetUpgrader::ConstraintOutcome ValetUpgrader::outcome(const QString& latest, const QString& constraint)
{
    // Catches the placeholder from checkForUpgrade() before it is evaluated as a constraint. By
    // Composer's caret rule, ^4.0 admits a latest 4.8.0 while ^3.0 does not.
    if (constraint == QLatin1String("unknown"))
        return ConstraintOutcome::undetermined;
    return PhpConstraint::satisfiedBy(latest, constraint) ? ConstraintOutcome::satisfied
                                                          : ConstraintOutcome::notSatisfied;
}

void ValetUpgrader::checkForUpgrade(Container* container)
{
    const std::optional<ComposerJson> json = readGlobalComposerConstraint(container);
    QString constraint = QStringLiteral("unknown");
    if (json && json->dependencies && json->dependencies->contains(QStringLiteral("laravel/valet")))
        constraint = json->dependencies->value(QStringLiteral("laravel/valet"));
    // With no latest version there is nothing to offer, so the check ends without an alert.
    if (!container->valet || !container->valet->latestVersion) {
        Log::err(QStringLiteral("The latest version is unknown. This should, uh, not happen!"));
        return;
    }
    const QString latest = container->valet->latestVersion->text();
    const ConstraintOutcome result = outcome(latest, constraint);
    // Lets the caller return before the alert opens. The Valet object is the timer's context, so
    // the call is dropped if that object is destroyed first, and the values are copied because the
    // locals are gone by then.
    QTimer::singleShot(0, container->valet.get(), [container, latest, constraint, result] {
        presentUpgradeAvailable(container, latest, constraint, result);
    });
}

void ValetUpgrader::presentUpgradeAvailable(Container* container, const QString& latest,
                                            const QString& constraint, ConstraintOutcome result)
{
    // An undetermined result takes the failure wording too, showing "unknown" as the constraint,
    // and withTertiary() is passed true.
    const bool ok = result == ConstraintOutcome::satisfied;
    const QString description =
        ok ? localized(QStringLiteral("valet_upgrade_available.description_constraint_ok")).arg(latest)
           : localized(QStringLiteral("valet_upgrade_available.description_constraint_fail"))
                 .arg(constraint, latest);
    KwAlert()
        .withInformation(localized(QStringLiteral("valet_upgrade_available.title")),
                         localized(QStringLiteral("valet_upgrade_available.subtitle")).arg(latest),
                         description)
        .withPrimary(localized(QStringLiteral("valet_upgrade_available.upgrade")),
                     [container](KwAlertVC& alert) {
                         alert.close(KwAlert::firstButton);
                         auto window = std::make_shared<ComposerWindow>(container);
                         window->updateGlobalDependencies(true, [](bool succeeded) {
                             if (succeeded)
                                 presentUpgraded();
                         });
                     })
        .withSecondary(localized(QStringLiteral("valet_upgrade_available.cancel")))
        .withTertiary(!ok, localized(QStringLiteral("valet_upgrade_available.open_composer")),
                      [](KwAlertVC&) {
                          // Looked up at the click, so a revealer installed while the alert is
                          // open still counts. Calling an empty function would throw.
                          if (revealer())
                              revealer()();
                      })
        .show(KwAlertUrgency::bringToFront);
}

void ValetUpgrader::presentUpgraded()
{
    KwAlert()
        .withInformation(localized(QStringLiteral("valet_upgraded.title")),
                         localized(QStringLiteral("valet_upgraded.subtitle")),
                         localized(QStringLiteral("valet_upgraded.description")))
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}
