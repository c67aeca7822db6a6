/*
 * Carries out the domain list's commands on the selected row, or on a row found by its identifier:
 * opening, copying, securing, favourites, extensions, removal and popovers. With nothing fitting
 * selected, the opening, copying and securing commands return quietly. Addresses are built in one
 * place, safeUrl(), for opening as for copying. Work that waits is started through the list and
 * holds a QPointer to it, since the list may be closed meanwhile, and tests that pointer before
 * touching the list again.
 */
#include "domains/DomainActions.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "domains/DomainListVC.h"
#include "domains/DomainPopovers.h"
#include "domains/Favorites.h"
#include "homebrew/Actions.h"
#include "php/PhpStatusMenu.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "platform/Opener.h"
#include "platform/Terminal.h"

#include <QFileInfo>
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/LocalNotification.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetNames.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QClipboard>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>

namespace {

// A task with nothing to wait for, returned by busy work that has done its job before it returns.
QCoro::Task<> nothing()
{
    co_return;
}

// Runs the domain's secure toggle; a failed command is written to `failed`.
QCoro::Task<> toggleCatching(std::shared_ptr<ValetListable> domain, std::optional<QString>* failed)
{
    // Only a failed Valet command is caught; any other exception passes on to whoever awaits the
    // task. The pointer must stay valid until the task ends.
    try {
        co_await domain->toggleSecure();
    } catch (const ValetInteractionError& error) {
        *failed = error.command;
    }
}

} // namespace

void DomainActions::showAlert(const QString& title, const QString& subtitle, const QString& description)
{
    KwAlert().withInformation(title, subtitle, description).withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::bringToFront);
}

void DomainActions::showCommandFailure(const QString& titleKey, const QString& subtitleKey, const QString& command)
{
    showAlert(localized(titleKey), localized(subtitleKey).arg(command), QString());
}

QString DomainActions::expectedHost(const ValetListable& domain) const
{
    // For a site the tld comes from Valet's configuration when there is one; a proxy, or a site
    // without that configuration, uses its own. The result is lower-cased because QUrl::host()
    // gives the host in lower case: "Blog" with "test" becomes "blog.test".
    const Container* container = m_list.container;
    const QString tld = dynamic_cast<const ValetSite*>(&domain) && container->valet && container->valet->config
                            ? container->valet->config->tld
                            : domain.getListableTld();
    return (domain.getListableName() + QLatin1Char('.') + tld).toLower();
}

std::optional<QUrl> DomainActions::safeUrl(const ValetListable& domain) const
{
    // The name comes from a folder's name: only an address whose host is exactly that name under
    // Valet's domain, with nothing after it, is ever opened or copied.
    if (!ValetNames::isDomainName(domain.getListableName()))
        return std::nullopt;
    const Container* container = m_list.container;
    QUrl url;
    url.setScheme(domain.getListableSecured() ? QStringLiteral("https") : QStringLiteral("http"));
    // StrictMode refuses a host with characters that do not belong there, leaving the URL invalid,
    // instead of trying to repair it.
    url.setHost(domain.getListableName() + QLatin1Char('.') +
                    (dynamic_cast<const ValetSite*>(&domain) && container->valet && container->valet->config
                         ? container->valet->config->tld
                         : domain.getListableTld()),
                QUrl::StrictMode);
    // Comparing the host QUrl holds with the expected one catches a name that was read as
    // something other than what was put in.
    if (!url.isValid() || url.host() != expectedHost(domain))
        return std::nullopt;
    return url;
}

void DomainActions::openInBrowser()
{
    const auto domain = m_list.selectedDomain();
    if (!domain)
        return;
    const auto url = safeUrl(*domain);
    // Here a missing address is explained to the user; copyDomain() and openWithApp() do nothing
    // in the same case.
    if (!url) {
        showAlert(localized(QStringLiteral("domain_list.alert.invalid_folder_name")),
                  localized(QStringLiteral("domain_list.alert.invalid_folder_name_desc")), QString());
        return;
    }
    platform::openUrl(*url);
}

namespace {

// A site's folder as this computer has it: a site described by Valet may point at a folder that
// is gone (or, on a described machine, was never here).
bool folderIsHere(const QString& path)
{
    // isDir() follows symbolic links, so a link to a folder counts, while a plain file or a
    // dangling link does not.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

const QString noSuchFolder = QStringLiteral("There is no such folder on this computer.");

} // namespace

void DomainActions::openInFinder()
{
    const auto site = m_list.selectedSite();
    if (!site)
        return;
    const QString title = QStringLiteral("The folder could not be shown");
    // The folder is tested first so that a missing one is named as the cause, rather than blamed
    // on the file manager.
    if (!folderIsHere(site->absolutePath))
        showAlert(title, site->absolutePath, noSuchFolder);
    else if (!platform::openFolder(site->absolutePath))
        showAlert(title, site->absolutePath, QStringLiteral("The file manager could not be started."));
}

void DomainActions::openInTerminal()
{
    const auto site = m_list.selectedSite();
    if (!site)
        return;
    if (!folderIsHere(site->absolutePath)) {
        showAlert(QStringLiteral("The folder could not be opened in a terminal"), site->absolutePath, noSuchFolder);
        return;
    }
    // The folder is the terminal's working directory: terminals differ in what arguments mean.
    if (!platform::openTerminalIn(site->absolutePath))
        showAlert(QStringLiteral("No terminal could be opened"), site->absolutePath,
                  QStringLiteral("Set the TERMINAL variable or install a terminal such as xterm."));
}

void DomainActions::openWithApp(const std::shared_ptr<Application>& app)
{
    const auto site = m_list.selectedSite();
    if (!site || !app)
        return;
    // A browser gets the site's address; other applications get the folder's path.
    if (app->type == Application::AppType::browser) {
        if (const auto url = safeUrl(*site))
            app->openWithArg(url->toString());
        return;
    }
    app->openWithArg(site->absolutePath);
}

void DomainActions::toggleFavorite()
{
    const auto domain = m_list.selectedDomain();
    if (!domain || !m_list.container->favorites)
        return;
    const QString id = listIdentifier(*domain);
    QPointer<DomainListVC> self(&m_list);
    m_list.start(m_list.runWithBusyUI([self, domain, id] {
        if (!self)
            return nothing();
        // toggle() comes first and contains() after it, so the flag copied onto the site or proxy
        // is the one the store now holds.
        self->container->favorites->toggle(id);
        const bool favorite = self->container->favorites->contains(id);
        if (auto site = std::dynamic_pointer_cast<ValetSite>(domain))
            site->favorited = favorite;
        else if (auto proxy = std::dynamic_pointer_cast<ValetProxy>(domain))
            proxy->favorited = favorite;
        self->invalidateRows();
        self->applyFilter();
        return nothing();
    }));
}

void DomainActions::copyDomain()
{
    const auto domain = m_list.selectedDomain();
    if (!domain)
        return;
    if (const auto url = safeUrl(*domain))
        QGuiApplication::clipboard()->setText(url->toString());
}

QCoro::Task<> DomainActions::toggleSecureOf(std::shared_ptr<ValetListable> domain)
{
    QPointer<DomainListVC> self(&m_list);
    std::optional<QString> failed;
    // failed lives in this coroutine's frame, so the pointer to it stays valid while the task
    // below is awaited.
    QCoro::Task<> busyRun_ = m_list.runWithBusyUI([domain, result = &failed] { return toggleCatching(domain, result); });
    co_await std::move(busyRun_);
    if (!self)
        co_return;
    if (failed) {
        showCommandFailure(QStringLiteral("domain_list.alerts_status_not_changed.title"),
                           QStringLiteral("domain_list.alerts_status_not_changed.desc"), *failed);
        co_return;
    }
    const Container* container = self->container;
    const QString tld = container->valet && container->valet->config ? container->valet->config->tld : domain->getListableTld();
    // Read after the toggle, getListableSecured() gives the state the domain has now and so picks
    // between the two words.
    LocalNotification::send(localized(QStringLiteral("domain_list.alerts_status_changed.title")),
                            localized(QStringLiteral("domain_list.alerts_status_changed.desc"))
                                .arg(domain->getListableName() + QLatin1Char('.') + tld,
                                     localized(domain->getListableSecured() ? QStringLiteral("domain_list.alerts_status_secure")
                                                                            : QStringLiteral("domain_list.alerts_status_unsecure"))),
                            PreferenceName::notifyAboutSecureToggle);
    self->invalidateRows();
    self->applyFilter();
    self->reloadContextMenu();
}

void DomainActions::toggleSecure()
{
    if (const auto domain = m_list.selectedDomain())
        m_list.start(toggleSecureOf(domain));
}

void DomainActions::toggleExtension(std::shared_ptr<PhpExtension> extension)
{
    // Read before the coroutine starts, because the selection may have changed by the time the
    // extension has been toggled.
    const auto site = m_list.selectedSite();
    // The PHP whose ini changed is the one to restart: the site's own when it is isolated.
    const std::optional<QString> version = site ? site->isolatedVersion : std::nullopt;
    QPointer<DomainListVC> self(&m_list);
    // As the lambda has no captures, the values it needs are copied into the coroutine frame as
    // parameters and outlast the lambda itself.
    m_list.start([](QPointer<DomainListVC> self, std::shared_ptr<PhpExtension> extension,
                    std::optional<QString> version) -> QCoro::Task<> {
        if (!self)
            co_return;
        // Held until the coroutine ends, so its lifetime covers both the toggle and a restart, and
        // it is destroyed on an exception too.
        DomainListVC::BusyToken busy(self);
        Container* container = self->container;
        if (extension)
            co_await extension->toggle();
        // Missing preferences count as the restart being switched off. An isolated site restarts
        // its own version; otherwise no version is named.
        if (container->preferences &&
            container->preferences->isEnabled(PreferenceName::autoServiceRestartAfterExtensionToggle)) {
            Actions actions(container);
            if (version)
                co_await actions.restartPhpFpm(*version);
            else
                co_await actions.restartPhpFpm();
        }
        if (self)
            self->reloadContextMenu();
    }(self, std::move(extension), version));
}

// The word in what is part of the text keys: "unlink" asks with domain_list.confirm_unlink_desc,
// names the action with domain_list.unlink and reports a failure under
// domain_list.alerts_unlink_failed.title and .desc. A new kind of removal needs texts that follow
// the same pattern.
void DomainActions::confirmRemoval(const QString& message, const QString& what, std::function<QCoro::Task<>()> command)
{
    QPointer<DomainListVC> self(&m_list);
    // Shared so that the command and what it captured stay alive from the question through the
    // coroutine that runs it.
    auto shared = std::make_shared<std::function<QCoro::Task<>()>>(std::move(command));
    const QString keys = QStringLiteral("domain_list.");
    Alert::confirm(m_list.window(), message, localized(keys + QStringLiteral("confirm_") + what + QStringLiteral("_desc")),
                   localized(keys + what), QStringLiteral("Cancel"), Alert::Style::critical, false,
                   [self, shared, what] {
                       // The answer may come after the list was closed; the command is not run
                       // then.
                       if (!self)
                           return;
                       self->start(self->runWithBusyUI([self, shared, what] {
                           return [](QPointer<DomainListVC> self, std::shared_ptr<std::function<QCoro::Task<>()>> command,
                                     QString what) -> QCoro::Task<> {
                               std::optional<QString> failed;
                               try {
                                   co_await (*command)();
                               } catch (const ValetInteractionError& error) {
                                   failed = error.command;
                               }
                               if (!self)
                                   co_return;
                               if (failed)
                                   showCommandFailure(QStringLiteral("domain_list.alerts_") + what + QStringLiteral("_failed.title"),
                                                      QStringLiteral("domain_list.alerts_") + what + QStringLiteral("_failed.desc"), *failed);
                               // Reloads after a failure as well, so the rows do not rest on the
                               // assumption that a failed command changed nothing.
                               co_await self->reloadDomainsWithoutUI();
                           }(self, shared, what);
                       }));
                   });
}

void DomainActions::unlinkSite()
{
    const auto site = m_list.selectedSite();
    // Only a site with an aliasPath can be unlinked; for others the command does nothing.
    if (!site || !site->aliasPath)
        return;
    // The command captures the container and the site, so the site named in the question is the
    // one unlinked even if the selection changes meanwhile.
    Container* c = m_list.container;
    confirmRemoval(localized(QStringLiteral("domain_list.confirm_unlink")).arg(site->name), QStringLiteral("unlink"),
                   [c, site] { return ValetInteractor::shared(c).unlink(site); });
}

void DomainActions::removeProxy()
{
    const auto proxy = m_list.selectedProxy();
    if (!proxy)
        return;
    Container* c = m_list.container;
    confirmRemoval(localized(QStringLiteral("domain_list.confirm_unproxy")).arg(proxy->domain + QLatin1Char('.') + proxy->tld),
                   QStringLiteral("unproxy"), [c, proxy] { return ValetInteractor::shared(c).remove(proxy); });
}

void DomainActions::useInTerminal()
{
    const auto site = m_list.selectedSite();
    const Container* container = m_list.container;
    if (!site || !site->isolatedVersion || !container->phpEnvs)
        return;
    // value() gives an empty value for a version that is not in the cache, which ends the command
    // without an alert.
    const auto installation = container->phpEnvs->cachedPhpInstallations().value(*site->isolatedVersion);
    if (!installation)
        return;
    const QString major = QString::number(installation->versionNumber.major);
    const QString minor = QString::number(installation->versionNumber.minor);
    // Version 8.2 appears as "8.2" in the title, while the subtitle gets both "82" and "8.2".
    showAlert(localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.title")).arg(major + QLatin1Char('.') + minor),
              localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.subtitle")).arg(major + minor, major + QLatin1Char('.') + minor),
              localized(QStringLiteral("domain_list.alerts_isolated_php_terminal.desc")));
}

// Popovers -----------------------------------------------------------------------------------

DomainPopover* DomainActions::showSecurePopover(const QString& identifier)
{
    // Looks the row up by identifier and not by selection, so the popover also works for a row
    // that is not selected.
    const auto domain = m_list.domainWithIdentifier(identifier);
    if (!domain)
        return nullptr;
    const Container* container = m_list.container;
    const QString tld = container->valet && container->valet->config ? container->valet->config->tld : domain->getListableTld();
    QPointer<DomainListVC> self(&m_list);
    auto* popover = DomainPopover::secure(
        SecurePopoverContent::make(domain->getListableName(), tld, domain->getListableCertificateExpiryDate(),
                                   QDateTime::currentDateTime()),
        [self] {
            if (self)
                self->checkForCertificateRenewal();
        },
        &m_list);
    popover->showAt(QCursor::pos());
    return popover;
}

// Covers sites only: the cast gives null for a proxy as for an unknown identifier. A chosen
// version goes one of two ways: switchToAnyPhpVersion() on the shared menu takes no site, while
// requestIsolation() gets the identifier along with the version and so concerns this one site.
DomainPopover* DomainActions::showVersionPopover(const QString& identifier)
{
    const auto site = std::dynamic_pointer_cast<ValetSite>(m_list.domainWithIdentifier(identifier));
    if (!site)
        return nullptr;
    QPointer<DomainListVC> self(&m_list);
    auto* popover = DomainPopover::version(
        VersionPopoverContent::make(m_list.container, *site),
        [](const QString& version) { PhpStatusMenu::shared().switchToAnyPhpVersion(version, false); },
        [self, identifier](const QString& version) {
            if (self)
                self->requestIsolation(identifier, version);
        },
        &m_list);
    popover->showAt(QCursor::pos());
    return popover;
}
