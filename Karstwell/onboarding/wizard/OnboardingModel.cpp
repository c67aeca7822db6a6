/*
 * Supplies the wizard's fixed data: step numbers, texts, shell lines to copy and the two ways a
 * run can start. forKind() turns an action kind into a descriptor by building the localized texts
 * with detail() and passing the result through small helpers that add a link, a command block or
 * an output style. Texts are looked up at each call, so a descriptor keeps the language it was
 * built in. The container is read for the manual PATH step, whose lines depend on the configured
 * shell and the bin folder.
 */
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

QString button(const char* name)
{
    const QString key = QStringLiteral("onboarding_wizard.buttons.") + QLatin1String(name);
    return localized(key);
}

// A step with no link, no command block and no output shown.
OnboardingActionDescriptor texts(QString title, QString description, QString buttonTitle)
{
    OnboardingActionDescriptor step;
    step.detailTitle = std::move(title);
    step.detailDescription = std::move(description);
    step.primaryButtonTitle = std::move(buttonTitle);
    return step;
}

// A step's detail: the title and one text under "onboarding_wizard.detail.<section>", and its button.
OnboardingActionDescriptor detail(const char* section, const char* description, const char* buttonName)
{
    // The key is joined from parts, and the description part may itself contain a dot: "path" with
    // "description.zsh" reads onboarding_wizard.detail.path.description.zsh. A changed argument
    // needs a matching key in the translations.
    const QString prefix = QStringLiteral("onboarding_wizard.detail.") + QLatin1String(section);
    return texts(localized(prefix + QStringLiteral(".title")),
                 localized(prefix + QLatin1Char('.') + QLatin1String(description)), button(buttonName));
}

// Takes the step by value and returns the changed copy, as the helpers below do, so they can be
// nested around detail() in forKind().
OnboardingActionDescriptor withLink(OnboardingActionDescriptor step, const QUrl& link)
{
    step.learnMoreLink = link;
    return step;
}

OnboardingActionDescriptor withBlock(OnboardingActionDescriptor step, const QUrl& link,
                                     OnboardingCommandBlock block)
{
    step.learnMoreLink = link;
    step.commandBlock = std::move(block);
    return step;
}

// The step's output shows as a one-line banner.
OnboardingActionDescriptor banner(OnboardingActionDescriptor step)
{
    step.usesStatusBanner = true;
    return step;
}

// The step's output shows as a terminal while it runs or after it failed.
OnboardingActionDescriptor terminal(OnboardingActionDescriptor step)
{
    step.showsTerminalOutputWhenRunning = true;
    return step;
}

// The lines to add by hand, for the shell the user configured.
OnboardingActionDescriptor manualPath(const Container& container)
{
    OnboardingActionDescriptor step = banner(detail("path", "description.manual", "check_again"));
    // Fills the place marker of the translated text with the shell's name, so each translation of
    // this text needs its %1.
    step.detailDescription = step.detailDescription.arg(container.paths->configuredShell());
    step.commandBlock = OnboardingCommandBlock{lookup("onboarding_wizard.command.path.title"),
                                               OnboardingActionDescriptor::manualPathLines(container)};
    return step;
}
} // namespace

std::optional<int> onboardingStepNumber(OnboardingStep step)
{
    // The number is the enumerator's own value: developerTools is 1 and ready is 5. Reordering the
    // enum or inserting a step changes what the user sees.
    if (step == OnboardingStep::introduction)
        return std::nullopt;
    return static_cast<int>(step);
}

// The values are matched to the fields by position, so this list must keep the order in which
// OnboardingProgress declares them. Swapped entries would still compile, since all are bool.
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

// The inner quotes hand the downloaded text to bash as one argument. With -f, curl prints no error
// page when the server answers with an HTTP error, so such a page is not run as a script.
QString OnboardingActionDescriptor::homebrewInstallLine()
{
    return QStringLiteral("/bin/bash -c \"$(curl -fsSL ") + homebrewInstallerHost +
           QStringLiteral("/Homebrew/install/HEAD/install.sh)\"");
}

// $HOME and $PATH stay unexpanded for the user's shell to fill in. Each line puts its folders in
// front, so after running all three in order the bin folder precedes Composer's, which precedes
// Karstwell's. fixPath() in OnboardingStepRunner spells out the first two lines itself; change
// both places together.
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
    namespace Urls = Constants::Urls;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind left unhandled. A value outside the enumerators falls through to the blank descriptor
    // at the end.
    switch (kind) {
    case K::introduction:
        return texts(lookup("onboarding_wizard.steps.introduction"), lookup("onboarding_wizard.description"),
                     button("start_setup"));
    case K::installDeveloperTools:
        return withLink(detail("developer_tools", "description", "install_developer_tools"),
                        Urls::InstallAppleDevTools());
    case K::awaitDeveloperTools:
        // Keeps the title and link of the install step and changes the text and button, so the
        // user stays on the same page while waiting. The Homebrew pair works the same way.
        return banner(withLink(detail("developer_tools", "waiting", "continue"), Urls::InstallAppleDevTools()));
    case K::copyHomebrewCommand:
        return banner(withBlock(detail("homebrew", "description", "copy_command"), Urls::InstallHomebrew(),
                                homebrewBlock()));
    case K::awaitHomebrew:
        return banner(withBlock(detail("homebrew", "waiting", "check_again"), Urls::InstallHomebrew(),
                                homebrewBlock()));
    case K::fixPath:
        return detail("path", "description.zsh", "fix_path");
    case K::configurePathManually:
        return manualPath(container);
    case K::installPhpComposer:
        return terminal(detail("php_composer", "description", "install_php_composer"));
    case K::installValet:
        return terminal(detail("valet", "description", "install_valet"));
    case K::ready:
        return detail("ready", "description", "continue");
    }
    return {};
}

// The introduction and ready steps have no row, and PATH setup has none either, as it is not a
// step of its own.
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
    // An all-false baseline changes nothing when or-ed with a measurement, so the probe alone
    // decides what shows as done.
    return {OnboardingStep::introduction, OnboardingProgress{}};
}

OnboardingFlowDefinition OnboardingFlowDefinition::valetInstall()
{
    // By position, the five flags before Valet are true and the two Valet flags false. Or-ed with
    // a probe that finds nothing, the earlier steps still show as done, while Valet's state comes
    // from the probe.
    return {OnboardingStep::valet, OnboardingProgress{true, true, true, true, true, false, false}};
}
