#include "onboarding/wizard/OnboardingModel.h"

#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"

namespace {
// Homebrew's installer is fetched from this fixed https host only; it is never a setting, since
// the line it makes runs downloaded code.
const QString homebrewInstallerHost = QStringLiteral("https://raw.githubusercontent.com");

QString lookup(const char* key)
{
    return localized(QString::fromLatin1(key));
}

OnboardingCommandBlock homebrewBlock()
{
    return {lookup("onboarding_wizard.command.homebrew.title"),
            {OnboardingActionDescriptor::homebrewInstallLine()}};
}
} // namespace

std::optional<int> onboardingStepNumber(OnboardingStep step)
{
    if (step == OnboardingStep::introduction)
        return std::nullopt;
    return static_cast<int>(step);
}

OnboardingProgress OnboardingProgress::orWith(const OnboardingProgress& o) const
{
    return {developerToolsInstalled || o.developerToolsInstalled,
            homebrewInstalled || o.homebrewInstalled,
            pathConfigured || o.pathConfigured,
            phpInstalled || o.phpInstalled,
            composerInstalled || o.composerInstalled,
            valetInstalled || o.valetInstalled,
            valetTrusted || o.valetTrusted};
}

QString OnboardingActionDescriptor::homebrewInstallLine()
{
    return QStringLiteral("/bin/bash -c \"$(curl -fsSL ") + homebrewInstallerHost +
           QStringLiteral("/Homebrew/install/HEAD/install.sh)\"");
}

QStringList OnboardingActionDescriptor::manualPathLines(const Container& container)
{
    return {QStringLiteral("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH"),
            QStringLiteral("export PATH=$HOME/bin:~/.composer/vendor/bin:$PATH"),
            QStringLiteral("export PATH=$HOME/bin:") + container.paths->binPath() + QStringLiteral(":$PATH")};
}

OnboardingActionDescriptor OnboardingActionDescriptor::forKind(OnboardingActionKind kind,
                                                               const Container& container)
{
    using K = OnboardingActionKind;
    switch (kind) {
    case K::introduction:
        return {lookup("onboarding_wizard.steps.introduction"),
                lookup("onboarding_wizard.description"),
                lookup("onboarding_wizard.buttons.start_setup"),
                std::nullopt,
                std::nullopt,
                false,
                false};
    case K::installDeveloperTools:
        return {lookup("onboarding_wizard.detail.developer_tools.title"),
                lookup("onboarding_wizard.detail.developer_tools.description"),
                lookup("onboarding_wizard.buttons.install_developer_tools"),
                Constants::Urls::InstallAppleDevTools(),
                std::nullopt,
                false,
                false};
    case K::awaitDeveloperTools:
        return {lookup("onboarding_wizard.detail.developer_tools.title"),
                lookup("onboarding_wizard.detail.developer_tools.waiting"),
                lookup("onboarding_wizard.buttons.continue"),
                Constants::Urls::InstallAppleDevTools(),
                std::nullopt,
                true,
                false};
    case K::copyHomebrewCommand:
        return {lookup("onboarding_wizard.detail.homebrew.title"),
                lookup("onboarding_wizard.detail.homebrew.description"),
                lookup("onboarding_wizard.buttons.copy_command"),
                Constants::Urls::InstallHomebrew(),
                homebrewBlock(),
                true,
                false};
    case K::awaitHomebrew:
        return {lookup("onboarding_wizard.detail.homebrew.title"),
                lookup("onboarding_wizard.detail.homebrew.waiting"),
                lookup("onboarding_wizard.buttons.check_again"),
                Constants::Urls::InstallHomebrew(),
                homebrewBlock(),
                true,
                false};
    case K::fixPath:
        return {lookup("onboarding_wizard.detail.path.title"),
                lookup("onboarding_wizard.detail.path.description.zsh"),
                lookup("onboarding_wizard.buttons.fix_path"),
                std::nullopt,
                std::nullopt,
                false,
                false};
    case K::configurePathManually:
        return {lookup("onboarding_wizard.detail.path.title"),
                lookup("onboarding_wizard.detail.path.description.manual")
                    .arg(container.paths->configuredShell()),
                lookup("onboarding_wizard.buttons.check_again"),
                std::nullopt,
                OnboardingCommandBlock{lookup("onboarding_wizard.command.path.title"),
                                       manualPathLines(container)},
                true,
                false};
    case K::installPhpComposer:
        return {lookup("onboarding_wizard.detail.php_composer.title"),
                lookup("onboarding_wizard.detail.php_composer.description"),
                lookup("onboarding_wizard.buttons.install_php_composer"),
                std::nullopt,
                std::nullopt,
                false,
                true};
    case K::installValet:
        return {lookup("onboarding_wizard.detail.valet.title"),
                lookup("onboarding_wizard.detail.valet.description"),
                lookup("onboarding_wizard.buttons.install_valet"),
                std::nullopt,
                std::nullopt,
                false,
                true};
    case K::ready:
        return {lookup("onboarding_wizard.detail.ready.title"),
                lookup("onboarding_wizard.detail.ready.description"),
                lookup("onboarding_wizard.buttons.continue"),
                std::nullopt,
                std::nullopt,
                false,
                false};
    }
    return {};
}

QList<IntroductionItemDescriptor> IntroductionItemDescriptor::all()
{
    return {
        {OnboardingStep::developerTools, lookup("onboarding_wizard.steps.developer_tools"),
         lookup("onboarding_wizard.intro.developer_tools")},
        {OnboardingStep::homebrew, lookup("onboarding_wizard.steps.homebrew"),
         lookup("onboarding_wizard.intro.homebrew")},
        {OnboardingStep::phpComposer, lookup("onboarding_wizard.steps.php_composer"),
         lookup("onboarding_wizard.intro.php_composer")},
        {OnboardingStep::valet, lookup("onboarding_wizard.steps.valet"),
         lookup("onboarding_wizard.intro.valet")},
    };
}

OnboardingFlowDefinition OnboardingFlowDefinition::fullSetup()
{
    return {OnboardingStep::introduction, OnboardingProgress{}};
}

OnboardingFlowDefinition OnboardingFlowDefinition::valetInstall()
{
    return {OnboardingStep::valet, OnboardingProgress{true, true, true, true, true, false, false}};
}
