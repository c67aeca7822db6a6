/*
 * Selects rows in a domain list built over a simulated machine, triggers their actions, and checks
 * what left the list: commands recorded by the interactor, addresses opened, alerts shown and text
 * on the clipboard. An action may still be running when its call returns, so a test lets the list
 * settle before it reads the results. The button the user would press and the commands that are to
 * fail are set on the machine before the action. Menu items are found by object name, which keeps
 * them apart from the text they show.
 */
#include "DomainFixture.h"

#include "homebrew/RecordingShell.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"

#include <QClipboard>
#include <QPointer>
#include <QGuiApplication>
#include <QTableView>
#include <QTemporaryDir>

using namespace kwdomains;

namespace {

// Gives the items in menu order, with "-" for a separator that has no name. An item that has
// neither a name nor the separator flag is left out.
QStringList itemNames(QMenu* menu)
{
    QStringList names;
    for (QAction* action : menu->actions()) {
        if (!action->objectName().isEmpty())
            names.append(action->objectName());
        else if (action->isSeparator())
            names.append(QStringLiteral("-"));
    }
    return names;
}

// Null when no item has the name. Several tests use the result directly, so they rely on the item
// being there.
QAction* item(QMenu* menu, const QString& name)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

// Three rows for most tests here: "shop" is linked and secured, "parked" is neither, and "mailpit"
// is a proxy.
struct ActionMachine : DomainMachine
{
    ActionMachine()
    {
        shop = addSite(QStringLiteral("shop"), true, true);
        parked = addSite(QStringLiteral("parked"), false);
        proxy = addProxy(QStringLiteral("mailpit"));
        // Made last, when the three domains already exist. The container belongs to the base
        // class, which is destroyed after this class's members, so the list does not outlive it.
        list = std::make_unique<DomainListVC>(container.get());
    }
    // Looks the row up by identifier because sorting, searching and favourites move the rows. The
    // domain must be in the filtered list at that moment.
    void select(const std::shared_ptr<ValetListable>& domain)
    {
        list->tableView()->selectRow(list->tableModel()->rowOf(listIdentifier(*domain)));
    }
    std::shared_ptr<ListedSite> shop, parked;
    std::shared_ptr<ListedProxy> proxy;
    std::unique_ptr<DomainListVC> list;
};

} // namespace

TEST(DomainContextMenu, SitesAndProxiesOfferTheirOwnItems)
{
    ActionMachine machine;
    machine.select(machine.shop);
    ASSERT_TRUE(machine.list->contextMenu());
    const QStringList linked = itemNames(machine.list->contextMenu());
    EXPECT_TRUE(linked.contains(QStringLiteral("unlinkSite")));
    EXPECT_TRUE(linked.contains(QStringLiteral("isolate")));
    EXPECT_FALSE(linked.contains(QStringLiteral("header:domain_list.detected_apps")));
    // No active PHP: the serving version is unknown, so no extensions.
    EXPECT_FALSE(linked.contains(QStringLiteral("extensions")));
    // The text names what a click would do: shop is secured, so the item offers to remove TLS.
    EXPECT_EQ(item(machine.list->contextMenu(), QStringLiteral("toggleSecure"))->text(), QStringLiteral("Remove TLS"));

    machine.select(machine.parked);
    EXPECT_FALSE(itemNames(machine.list->contextMenu()).contains(QStringLiteral("unlinkSite")));

    machine.container->valet->features.clear();
    // The row stays selected while the feature goes away, so no change of selection would renew
    // the menu; it is asked for by hand.
    machine.list->reloadContextMenu();
    const QStringList withoutIsolation = itemNames(machine.list->contextMenu());
    EXPECT_TRUE(withoutIsolation.contains(QStringLiteral("isolationUnavailable")));
    EXPECT_FALSE(withoutIsolation.contains(QStringLiteral("isolate")));

    machine.select(machine.proxy);
    // The whole list in order: a proxy gets neither the isolation items nor those for unlinking a
    // site.
    EXPECT_EQ(itemNames(machine.list->contextMenu()),
              (QStringList{"openInBrowser", "-", "copyDomain", "toggleFavorite", "toggleSecure", "removeProxy"}));
    EXPECT_EQ(machine.list->contextMenuTitle(), QStringLiteral("Actions (mailpit.test)"));
}

TEST(DomainContextMenu, MadeWhenItOpensNotOnEveryRefilterAndAgainOnceTheDomainChanged)
{
    ActionMachine machine;
    machine.select(machine.shop);
    QMenu* menu = machine.list->contextMenu();
    ASSERT_TRUE(menu);
    // A QPointer becomes null when its object is destroyed, so it tells whether the very same
    // action is still there and not just an equal one.
    const QPointer<QAction> favourite = item(menu, QStringLiteral("toggleFavorite"));
    ASSERT_TRUE(favourite);
    EXPECT_EQ(favourite->text(), QStringLiteral("Add to Favorites"));

    // Searches and sorts that keep the row selected leave its menu as it is.
    for (const char* search : {"s", "sh", "", "shop"}) {
        machine.list->lastSearchedFor = QString::fromLatin1(search);
        machine.list->applyFilter();
        // The order flips on the way: it is true for "s", "sh" and "shop", and false for the empty
        // text, whose first character is the terminating zero. All four searches match "shop", so
        // its row stays.
        machine.list->applySortOrder(DomainSortOrder{DomainSortKey::domain, search[0] == 's'});
    }
    ASSERT_EQ(machine.list->selectedSite(), machine.shop);
    // An action handed to deleteLater would still look alive here. Running the deferred deletions
    // first makes the check below mean something.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(favourite) << "no menu made (or thrown away) by a re-filter";
    EXPECT_EQ(item(menu, QStringLiteral("toggleFavorite")), favourite.data());

    // The domain changed: the menu shows it the next time it opens, from the Sites menu too.
    machine.list->toggleFavorite();
    DomainMachine::settle(*machine.list);
    // Stands for the user opening the menu, which is the moment a changed domain is taken up.
    Q_EMIT menu->aboutToShow();
    // Looked up again, as a menu made anew may hold other action objects than before.
    QAction* shown = item(menu, QStringLiteral("toggleFavorite"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), QStringLiteral("Remove from Favorites"));

    // Another row has its own menu; no row, none.
    machine.list->lastSearchedFor.clear();
    // The last search was "shop", which hides the proxy; without this the row selected next would
    // not exist.
    machine.list->applyFilter();
    machine.select(machine.proxy);
    EXPECT_EQ(machine.list->contextMenu()->objectName(), QStringLiteral("proxyMenu"));
    machine.list->tableView()->clearSelection();
    EXPECT_EQ(machine.list->contextMenu(), nullptr);
}

TEST(DomainContextMenu, IsolationMenuListsVersionsNewestFirstWithTheIsolatedOneMarked)
{
    ActionMachine machine;
    machine.shop->isolatedVersion = QStringLiteral("8.2");
    // Called directly, with no row selected: the menu depends on the site passed in and on the
    // machine's versions.
    QMenu* menu = machine.list->makeIsolationMenu(machine.shop, machine.list.get());
    EXPECT_EQ(itemNames(menu), (QStringList{"isolate:8.3", "isolate:8.2", "isolate:8.1", "-", "removeIsolation"}));
    QAction* current = item(menu, QStringLiteral("isolate:8.2"));
    // The version in use is marked and cannot be chosen again, which would isolate the site to
    // what it already has.
    EXPECT_TRUE(current->isChecked());
    EXPECT_FALSE(current->isEnabled());
    machine.container->valet->features.clear();
    // Without the feature a menu is still returned, but it has no items; the pointer is not null.
    EXPECT_TRUE(machine.list->makeIsolationMenu(machine.shop, machine.list.get())->actions().isEmpty());
}

TEST(DomainActions, OpenAndCopyOnlyTheDomainsOwnAddress)
{
    ActionMachine machine;
    machine.select(machine.shop);
    machine.list->openInBrowser();
    ASSERT_EQ(machine.opened.size(), 1);
    // https because shop is secured. The copied text below is the same address.
    EXPECT_EQ(machine.opened[0].url, QUrl(QStringLiteral("https://shop.test")));
    machine.list->copyDomain();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://shop.test"));

    // A folder that is not on this computer is not handed to the desktop: the user is told.
    machine.list->openInFinder();
    // Still the one request from the browser; the missing folder added an alert instead.
    EXPECT_EQ(machine.opened.size(), 1);
    ASSERT_EQ(machine.alerts.size(), 1);
    EXPECT_EQ(machine.alerts[0].title, QStringLiteral("The folder could not be shown"));
    EXPECT_EQ(machine.alerts[0].description, QStringLiteral("There is no such folder on this computer."));
    // Emptied so that the check after the second attempt speaks of that attempt alone.
    machine.alerts.clear();
    QTemporaryDir folder;
    // The list shares this object and reads the path when the action runs, so no reload is needed
    // between the change and the call.
    machine.shop->absolutePath = folder.path();
    machine.list->openInFinder();
    ASSERT_EQ(machine.opened.size(), 2);
    EXPECT_EQ(machine.opened[1].kind, platform::OpenRequest::Kind::folder);
    EXPECT_EQ(machine.opened[1].path, folder.path());
    EXPECT_TRUE(machine.alerts.isEmpty());

    // Folder names that would make an address of another host.
    for (const char* name : {"evil.com#", "me@evil.com?", "a b", "x;y"}) {
        // A new machine for each name, so that the counts of opened addresses and alerts begin at
        // zero.
        DomainMachine other;
        auto site = other.addSite(QString::fromUtf8(name));
        DomainListVC list(other.container.get());
        list.tableView()->selectRow(0);
        // A known text on the clipboard, to see that a refused copy leaves it alone. In an
        // address, '#' and '?' would push the ".test" ending into the fragment or the query, and
        // what stands before '@' would become a user name. The host would then be the one written
        // in the folder's name.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        list.openInBrowser();
        list.copyDomain();
        EXPECT_TRUE(other.opened.isEmpty()) << name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << name;
        // Both actions were refused, with one alert between them.
        ASSERT_EQ(other.alerts.size(), 1) << name;
        EXPECT_EQ(other.alerts[0].title, QStringLiteral("This domain cannot be opened"));
    }
}

TEST(DomainActions, FavouritesToggleTheStoreAndTheFlagTogether)
{
    ActionMachine machine;
    machine.select(machine.proxy);
    machine.list->toggleFavorite();
    DomainMachine::settle(*machine.list);
    // The store keeps the full identifier, a proxy's target included, not just the domain's name.
    EXPECT_EQ(machine.container->favorites->items,
              QStringList{QStringLiteral("proxy:domain:mailpit.test|target:http://127.0.0.1:8080")});
    EXPECT_TRUE(machine.proxy->favorited);
    EXPECT_EQ(DomainMachine::names(*machine.list).first(), QStringLiteral("mailpit"));
    EXPECT_EQ(machine.list->selectedProxy(), machine.proxy) << "the toggled domain stays selected";
    // An identifier stored twice is kept once, so one toggle removes the favourite.
    machine.container->favorites->items.append(machine.container->favorites->items.first());
    // A new store that holds the identifier twice. The proxy's own flag is still set from the
    // first toggle, so the next toggle is a removal; if it took out one entry, the other would
    // keep the domain a favourite.
    machine.container->favorites = std::make_shared<Favorites>();
    machine.container->favorites->items = {machine.proxy->listIdentifier(), machine.proxy->listIdentifier()};
    machine.list->toggleFavorite();
    DomainMachine::settle(*machine.list);
    EXPECT_TRUE(machine.container->favorites->items.isEmpty());
    EXPECT_FALSE(machine.proxy->favorited);
}

TEST(DomainActions, SecureToggleReportsAFailedCommandAndKeepsTheList)
{
    ActionMachine machine;
    machine.select(machine.parked);
    machine.list->toggleSecure();
    DomainMachine::settle(*machine.list);
    // The interactor records a verb and the site's name in place of running a command.
    EXPECT_EQ(machine.interactor->calls, QStringList{QStringLiteral("secure parked")});
    EXPECT_TRUE(machine.parked->secured.value_or(false));
    EXPECT_TRUE(machine.alerts.isEmpty());
    // The menu follows the new state: parked was offered TLS before and is now offered its
    // removal.
    EXPECT_EQ(item(machine.list->contextMenu(), QStringLiteral("toggleSecure"))->text(), QStringLiteral("Remove TLS"));

    // Parked is secured by now, so this toggle goes the other way. The recorder uses the verb
    // "secure" for both directions, which is why that name makes it fail and appears in the alert.
    machine.interactor->failing = {QStringLiteral("secure")};
    machine.list->toggleSecure();
    DomainMachine::settle(*machine.list);
    ASSERT_EQ(machine.alerts.size(), 1);
    EXPECT_EQ(machine.alerts[0].title, QStringLiteral("The TLS state did not change"));
    EXPECT_TRUE(machine.alerts[0].subtitle.contains(QStringLiteral("valet secure parked")));
}

TEST(DomainActions, IsolationHasOneGuardedEntry)
{
    ActionMachine machine;
    // Requests name their site by identifier, so no row has to be selected for them.
    const QString id = machine.shop->listIdentifier();
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.4"))) << "not installed";
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8"))) << "not major.minor";
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.2; rm -rf ~"))) << "not a version";
    EXPECT_FALSE(machine.list->requestIsolation(QStringLiteral("site:domain:gone.test|path:/x"), QStringLiteral("8.2")));
    // Each busy state is set for one request and cleared again. One left on would refuse the next
    // request too and hide whether its own guard works.
    machine.container->phpEnvs->setBusy(true);
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.2"))) << "PHP is switching";
    machine.container->phpEnvs->setBusy(false);
    machine.container->valet->isBusy = true;
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.2"))) << "Valet reloads";
    machine.container->valet->isBusy = false;
    machine.list->setUIBusy();
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.2"))) << "the list is busy";
    machine.list->setUINotBusy();
    machine.container->valet->features.clear();
    EXPECT_FALSE(machine.list->requestIsolation(id, QStringLiteral("8.2"))) << "Valet cannot isolate";
    // Put back because the request further down has to be accepted.
    machine.container->valet->features = {Valet::FeatureFlag::isolatedSites};
    // None of the eight refusals reached the interactor: the checks come before the command, not
    // after it.
    EXPECT_TRUE(machine.interactor->calls.isEmpty());

    // The isolation ends with a reload inside the same busy run, whatever is selected.
    machine.select(machine.proxy);
    // Asserted, because waiting for an isolation that was not started would prove nothing.
    ASSERT_TRUE(machine.list->requestIsolation(id, QStringLiteral("8.2")));
    DomainMachine::settle(*machine.list);
    EXPECT_EQ(machine.interactor->calls, QStringList{QStringLiteral("isolate shop 8.2")});
    // The sidebar's count shows that the list has read the sites again after the command.
    EXPECT_EQ(machine.list->sidebarModel()->count(DomainListFilter::isolated), 1);
    EXPECT_EQ(machine.list->selectedProxy(), machine.proxy);

    machine.interactor->failing = {QStringLiteral("unisolate")};
    // The site is isolated at this point, so there is something to remove. The request itself is
    // accepted; the failure comes later, from the command, and reaches the user as an alert.
    ASSERT_TRUE(machine.list->requestRemoveIsolation(id));
    DomainMachine::settle(*machine.list);
    ASSERT_EQ(machine.alerts.size(), 1);
    EXPECT_EQ(machine.alerts[0].title, QStringLiteral("The site's PHP version did not change"));
    EXPECT_TRUE(machine.alerts[0].description.contains(QStringLiteral("valet unisolate shop")));
}

TEST(DomainActions, UnlinkAndUnproxyAskFirstAndReportAFailure)
{
    ActionMachine machine;
    // The question is answered by this value instead of by a user, so it must be set before the
    // action that asks.
    machine.answer = KwAlert::secondButton; // Cancel
    machine.select(machine.shop);
    machine.list->unlinkSite();
    DomainMachine::settle(*machine.list);
    // Cancelling ends the action before any command is recorded.
    EXPECT_TRUE(machine.interactor->calls.isEmpty());

    machine.answer = KwAlert::firstButton;
    machine.list->unlinkSite();
    DomainMachine::settle(*machine.list);
    EXPECT_EQ(machine.interactor->calls, QStringList{QStringLiteral("unlink shop")});
    // The row is gone because the list was read again after the command.
    EXPECT_FALSE(DomainMachine::names(*machine.list).contains(QStringLiteral("shop")));

    // A parked site cannot be unlinked: nothing is asked.
    const int asked = int(machine.alerts.size());
    machine.select(machine.parked);
    machine.list->unlinkSite();
    EXPECT_EQ(machine.alerts.size(), asked);

    machine.interactor->failing = {QStringLiteral("unproxy")};
    machine.select(machine.proxy);
    machine.list->removeProxy();
    DomainMachine::settle(*machine.list);
    // At least two alerts by now, as the questions count as well as the report; the failure is the
    // last of them.
    ASSERT_GE(machine.alerts.size(), 2);
    EXPECT_EQ(machine.alerts.last().title, QStringLiteral("The proxy was not removed"));
    EXPECT_TRUE(machine.alerts.last().subtitle.contains(QStringLiteral("valet unproxy mailpit")));
    // The command failed, so the proxy still exists and must stay in the list.
    EXPECT_TRUE(DomainMachine::names(*machine.list).contains(QStringLiteral("mailpit")));
}

TEST(DomainActions, UseInTerminalNamesTheIsolatedVersionsHelper)
{
    ActionMachine machine;
    // The site asks for a version that the machine has no installation of yet; the first call
    // therefore shows nothing.
    machine.shop->isolatedVersion = QStringLiteral("8.1");
    machine.select(machine.shop);
    machine.list->useInTerminal();
    EXPECT_TRUE(machine.alerts.isEmpty()) << "8.1 is not installed";
    auto installation = std::make_shared<PhpInstallation>(machine.container.get(), QStringLiteral("8.1"), PhpInstallation::Probe());
    installation->versionNumber = VersionNumber(8, 1, 27);
    // Puts an 8.1 installation in the cache, which is where the second call finds the version.
    machine.container->phpEnvs->setCachedPhpInstallations({{QStringLiteral("8.1"), installation}});
    machine.list->useInTerminal();
    ASSERT_EQ(machine.alerts.size(), 1);
    EXPECT_EQ(machine.alerts[0].title, QStringLiteral("Using PHP 8.1 in a terminal"));
    // The helper's name carries the version without its dot: 8.1 gives "pphp81".
    EXPECT_TRUE(machine.alerts[0].subtitle.contains(QStringLiteral("pphp81")));
    EXPECT_TRUE(machine.alerts[0].subtitle.contains(QStringLiteral("PHP 8.1")));
}

TEST(DomainCertificates, ExpiredMeansSecuredAndPastAmongAllDomains)
{
    ActionMachine machine;
    // Taken once, so that the offsets below refer to the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    // A domain counts as expired when it is secured and its date has passed. Shop meets both by
    // one second, parked has a past date but no TLS, and the proxy has TLS but an hour left.
    machine.shop->certificateExpiryDate = now.addSecs(-1);
    machine.parked->certificateExpiryDate = now.addSecs(-3600); // not secured: never renewed
    machine.proxy->secured = true;
    machine.proxy->certificateExpiryDate = now.addSecs(3600);
    // Hidden by the search, still examined.
    machine.list->lastSearchedFor = QStringLiteral("mailpit");
    machine.list->applyFilter();
    const auto expired = machine.list->expiredDomains();
    ASSERT_EQ(expired.size(), 1);
    EXPECT_EQ(expired[0], machine.shop);

    // Nothing to renew: the completion still runs.
    machine.shop->certificateExpiryDate = now.addSecs(60);
    bool completed = false;
    machine.list->checkForCertificateRenewal([&](const DomainListVC::RenewalOutcome& outcome) {
        completed = true;
        EXPECT_FALSE(outcome.prompted);
    });
    // Checked without settling: with nothing to renew the completion runs inside the call, so a
    // caller cannot count on it coming later.
    EXPECT_TRUE(completed);
    EXPECT_TRUE(machine.alerts.isEmpty());
}

TEST(DomainCertificates, RenewalPromptsOnceRenewsInOrderAndReportsTheOnesLeft)
{
    DomainMachine machine;
    const QDateTime past = QDateTime::currentDateTime().addDays(-1);
    auto a = machine.addSite(QStringLiteral("a"), true, true);
    auto b = machine.addSite(QStringLiteral("b"), true, true);
    // Both dates are set before the list is made.
    a->certificateExpiryDate = past;
    b->certificateExpiryDate = past;
    DomainListVC list(machine.container.get());
    std::optional<DomainListVC::RenewalOutcome> result;
    // The callback stores the outcome in a local variable, so the list has to settle before the
    // test leaves this scope.
    list.checkForCertificateRenewal([&](const DomainListVC::RenewalOutcome& outcome) { result = outcome; });
    DomainMachine::settle(list);
    ASSERT_FALSE(machine.alerts.isEmpty());
    // One question names both domains, one per line, instead of one question for each.
    EXPECT_EQ(machine.alerts[0].description, QStringLiteral("- a.test\n- b.test"));
    ASSERT_TRUE(result);
    // Renewing takes two toggles, TLS off and on again, both recorded under the same verb. The
    // first domain is finished before the second is begun, so there is no moment at which both are
    // without TLS.
    EXPECT_EQ(machine.interactor->calls, (QStringList{"secure a", "secure a", "secure b", "secure b"}));
    EXPECT_EQ(result->renewed, (QStringList{"a.test", "b.test"}));
    EXPECT_TRUE(result->notRenewed.isEmpty());

    // A renewal whose second step fails leaves the domain unsecured: it is reported.
    machine.alerts.clear();
    machine.interactor->calls.clear();
    // The dates are put back in the past so that the next run finds both domains expired again.
    a->certificateExpiryDate = past;
    b->certificateExpiryDate = past;
    // Lets the first toggle of "b" through and fails the second. After the first one the site is
    // no longer secured, and that is the state the condition looks for, so no counter is needed.
    // Toggles of "a" go to the base class.
    struct FailSecond : RecordingInteractor
    {
        using RecordingInteractor::RecordingInteractor;
        QCoro::Task<> toggleSecure(std::shared_ptr<ValetSite> site) override
        {
            if (site->name == QLatin1String("b") && !site->secured.value_or(false)) {
                // Recorded by hand, as throwing skips the base class that would have done it.
                calls.append(QStringLiteral("secure b"));
                throw ValetInteractionError(QStringLiteral("valet secure b"));
            }
            co_await RecordingInteractor::toggleSecure(site);
        }
    };
    // Takes the place of the interactor used so far. It records into its own list, so the
    // machine's own interactor no longer sees the calls.
    ValetInteractor::setShared(std::make_shared<FailSecond>(machine.container.get(), machine.scanner));
    result.reset();
    list.checkForCertificateRenewal([&](const DomainListVC::RenewalOutcome& outcome) { result = outcome; });
    DomainMachine::settle(list);
    ASSERT_TRUE(result);
    // A failure at one domain does not undo the other: "a" counts as renewed, and "b" is listed as
    // left over.
    EXPECT_EQ(result->renewed, QStringList{QStringLiteral("a.test")});
    EXPECT_EQ(result->notRenewed, QStringList{QStringLiteral("b.test")});
    // The question and the report at the end. The failed command is told in that one report.
    ASSERT_EQ(machine.alerts.size(), 2);
    EXPECT_EQ(machine.alerts[1].title, QStringLiteral("Some certificates were not renewed"));
    EXPECT_TRUE(machine.alerts[1].description.contains(QStringLiteral("valet secure b")));

    // Cancel: nothing changes, the completion runs.
    machine.answer = KwAlert::secondButton;
    machine.interactor->calls.clear();
    // Emptied so that a value afterwards can only come from this run: cancelling has to call the
    // completion too, or whoever waits for it would wait for ever.
    result.reset();
    list.checkForCertificateRenewal([&](const DomainListVC::RenewalOutcome& outcome) { result = outcome; });
    DomainMachine::settle(list);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->renewed.isEmpty());
}

TEST(DomainActions, AnExtensionOfAnIsolatedSiteRestartsThatVersionsFpm)
{
    ActionMachine machine;
    auto recorder = std::make_shared<kwtest::RecordingShell>();
    // The shell is replaced before the action, so the restart is recorded here instead of being
    // run.
    machine.container->shell = recorder;
    // The restart after a toggle is a preference, switched on here because its effect is what the
    // test looks for.
    machine.container->preferences->set(PreferenceName::autoServiceRestartAfterExtensionToggle, true, false);
    // With the site isolated, the service to restart is the one of its own version, not the one of
    // the PHP in use elsewhere. The extension's file lies in the folder of the same version.
    machine.shop->isolatedVersion = QStringLiteral("8.1");
    machine.select(machine.shop);
    auto extension = std::make_shared<PhpExtension>(machine.container.get(), QStringLiteral("extension=\"xdebug.so\""),
                                                    QStringLiteral("/opt/homebrew/etc/php/8.1/conf.d/ext-xdebug.ini"));
    machine.list->toggleExtension(extension);
    DomainMachine::settle(*machine.list);
    const QStringList lines = recorder->lines();
    // Exactly one line: toggling the extension runs no command of its own, and no second service
    // is restarted. The lines are printed if the count is wrong.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // Compared from the end, so the path of the program in front, which depends on the machine,
    // does not matter.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("'services' 'restart' 'php@8.1'"))) << lines[0].toStdString();
    // The busy state has to end with the action, as the list refuses isolation requests for as
    // long as it lasts.
    EXPECT_FALSE(machine.list->isBusy());
}
