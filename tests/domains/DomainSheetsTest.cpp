/*
 * Drives the domain sheets, popovers, table cells and list window through real Qt widgets, and
 * checks both what they show and which commands they ask for. The window tests build a
 * DomainMachine first; it supplies the sites and proxies, records alerts and commands, and answers
 * prompts with a preset button. Typed keys take effect at once, while loading, delayed search and
 * sheet changes need the event loop, so those steps go through waitFor, spinFor or settle before
 * anything is compared. The window controller's search delay, folder chooser and menu observer are
 * static, so a value set in one test outlives it unless it is replaced.
 */
#include "DomainFixture.h"

#include "app/AppDelegate.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "domains/AddProxySheet.h"
#include "domains/AddSiteSheet.h"
#include "domains/DomainCells.h"
#include "domains/DomainInput.h"
#include "domains/DomainListWindowController.h"
#include "domains/DomainPopovers.h"
#include "domains/FolderChooserDialog.h"
#include "domains/SelectDomainTypeSheet.h"
#include "windows/WarningManager.h"
#include "support/ScopedRunPolicy.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>

using namespace kwdomains;

namespace {

// Types the text into the field one key at a time, as the user would.
void keyClicks(QWidget* field, const QString& text)
{
    // One press and release per character means that whatever reacts to edits runs on every
    // intermediate text, not just on the final one. sendEvent delivers synchronously, so the field
    // already holds the whole text when this returns, and callers can check it without spinning
    // the loop.
    for (const QChar c : text) {
        // The key code is 0 because a line edit inserts the event's text, not its key code. This
        // also lets characters such as ";" or "}" be typed without a key mapping.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// Spins the event loop until the condition holds or 30 seconds have passed.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns without spinning
    // the loop at all.
    while (!condition() && clock.elapsed() < 30000)
        kwtest::spinFor(5);
    // The condition is evaluated afresh here, so it must be cheap and harmless to repeat. After a
    // timeout the result is false only if it still does not hold.
    return condition();
}

} // namespace

TEST(DomainInput, NamesAndProxySubjectsThatReachValet)
{
    // The rejected names cover a hyphen at either end, an empty part between two dots, a space, an
    // upper-case letter, path characters and configuration punctuation. As "Shop" is refused and
    // not quietly lower-cased, text has to be normalised before it is checked.
    const struct
    {
        const char* name;
        bool valid;
    } names[] = {{"shop", true},     {"my-shop", true},   {"shop.v2", true},  {"-rf", false},
                 {"a b", false},     {"x;} include", false}, {"../etc", false}, {"Shop", false},
                 {"shop-", false},   {"", false},         {"a..b", false}};
    for (const auto& c : names)
        EXPECT_EQ(DomainInput::isValidName(QString::fromUtf8(c.name)), c.valid) << c.name;

    // A subject needs an http or https scheme, a host and an explicit port, with nothing after it.
    // Port 0 and 99999 fall outside 1 to 65535, and even a lone trailing slash is refused. The
    // case ending in a newline matters because a regular expression ending in "$" would accept it.
    const struct
    {
        const char* subject;
        bool valid;
    } subjects[] = {{"http://127.0.0.1:80", true},  {"https://api.local:8443", true}, {"http://a:99999", false},
                    {"http://a:0", false},           {"http://a", false},             {"http://a:80/", false},
                    {"x;} include /etc/x; http://a:1", false}, {"ftp://a:21", false}, {"http://a b:80", false},
                    {"http://a:80\n", false},        {"http://a;b:80", false}};
    for (const auto& c : subjects)
        EXPECT_EQ(DomainInput::isValidProxySubject(QString::fromUtf8(c.subject)), c.valid) << c.subject;

    // The proposal is the last folder of the path in lower case. A trailing slash must not turn it
    // into an empty name, whereas the root has no folder name to offer and gives an empty string.
    EXPECT_EQ(DomainInput::proposedName(QStringLiteral("/Users/jane/Code/MyShop")), QStringLiteral("myshop"));
    EXPECT_EQ(DomainInput::proposedName(QStringLiteral("/Users/jane/Code/MyShop/")), QStringLiteral("myshop"));
    EXPECT_EQ(DomainInput::proposedName(QStringLiteral("/")), QString());
    // Normalising also turns the space into a hyphen, which the proposal taken from a folder does
    // not do, as the add-link sheet below shows.
    EXPECT_EQ(DomainInput::normalised(QStringLiteral("My Shop")), QStringLiteral("my-shop"));
}

TEST(AddSiteSheet, ProposesChecksAndConfirmsOnce)
{
    DomainMachine machine;
    machine.addSite(QStringLiteral("shop"));
    machine.addProxy(QStringLiteral("mailpit"));
    // A list and not a flag, so that a second confirmation would show up as a second entry.
    QStringList confirmed;
    const auto exists = [&](const QString& name) {
        return name == QLatin1String("shop") || name == QLatin1String("mailpit");
    };
    // The folder "My Shop" is proposed as "my shop": lower-cased, but with its space kept. The
    // sheet therefore opens with its button disabled until the user edits the name.
    AddSiteSheet sheet(QStringLiteral("/Users/jane/Code/My Shop"), QStringLiteral("test"), exists,
                       [&](const QString& name, bool secure) { confirmed.append(name + (secure ? "+tls" : "")); });
    EXPECT_EQ(sheet.domainName(), QStringLiteral("my shop"));
    EXPECT_FALSE(sheet.createButton()->isEnabled()) << "a space is not part of a domain name";
    const struct
    {
        const char* typed;
        const char* stored;
        bool accepted;
    } cases[] = {{"My Shop", "my-shop", true}, {"SHOP", "shop", false}, {"mailpit", "mailpit", false},
                 {"-rf", "-rf", false},        {"x;} include", "x;}-include", false}, {"", "", false}};
    // Typing rewrites only case and spaces. "My Shop" becomes "my-shop" and is free, while "SHOP"
    // becomes "shop" and collides with the existing site. "x;} include" keeps its punctuation as
    // "x;}-include", so the user sees what was typed and the disabled button does the refusing.
    for (const auto& c : cases) {
        sheet.nameField()->clear();
        keyClicks(sheet.nameField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(sheet.domainName(), QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(sheet.createButton()->isEnabled(), c.accepted) << c.typed;
    }
    // The last case left the field empty, so the preview falls back to its prompt.
    EXPECT_EQ(sheet.previewText(), QStringLiteral("Fill in the fields to see the address."));
    keyClicks(sheet.nameField(), QStringLiteral("blog"));
    sheet.secureToggle()->setChecked(true);
    EXPECT_EQ(sheet.previewText(), QStringLiteral("The folder will be served at https://blog.test"));
    // Two clicks and a direct call to confirm must hand over the name once. The direct call does
    // not pass through the button, so disabling the button would not be enough to keep this rule.
    sheet.createButton()->click();
    sheet.createButton()->click();
    sheet.confirm();
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("blog+tls")});
}

TEST(AddProxySheet, ShowsOneMessageAtATimeAndHandsOverTheProxy)
{
    // Empty until the callback runs, which tells "never confirmed" apart from a confirmation with
    // empty values.
    std::optional<QStringList> confirmed;
    AddProxySheet sheet(QStringLiteral("test"), [](const QString& name) { return name == QLatin1String("shop"); },
                        [&](const QString& name, const QString& subject, bool secure) {
                            confirmed = QStringList{name, subject, secure ? "secure" : "plain"};
                        });
    // The address starts with a usable default, so at first only the missing name is reported.
    EXPECT_EQ(sheet.proxySubject(), QStringLiteral("http://127.0.0.1:80"));
    EXPECT_EQ(sheet.validationError(), QStringLiteral("Enter a domain name."));
    sheet.subjectField()->clear();
    EXPECT_EQ(sheet.validationError(), QStringLiteral("Enter a domain name.")) << "the name's message comes first";
    keyClicks(sheet.nameField(), QStringLiteral("api"));
    EXPECT_EQ(sheet.validationError(), QStringLiteral("Enter the address to forward to."));
    // The address is well formed except for its port, 99999, which is above 65535. By now the name
    // is valid, so the address message can show.
    keyClicks(sheet.subjectField(), QStringLiteral("http://a:99999"));
    EXPECT_TRUE(sheet.validationError()->startsWith(QStringLiteral("The address must be")));
    sheet.subjectField()->clear();
    keyClicks(sheet.subjectField(), QStringLiteral("https://127.0.0.1:8443"));
    // No message at all, as opposed to an empty one, means that both fields are acceptable.
    EXPECT_FALSE(sheet.validationError());
    EXPECT_TRUE(sheet.previewText().contains(QStringLiteral("HTTPS")));
    sheet.nameField()->clear();
    // The callback compares with "shop" exactly, so this message appears only because the sheet
    // lower-cases the typed "Shop" before asking.
    keyClicks(sheet.nameField(), QStringLiteral("Shop"));
    EXPECT_EQ(sheet.validationError(), QStringLiteral("A site or proxy with this name exists already."));
    sheet.nameField()->clear();
    keyClicks(sheet.nameField(), QStringLiteral("my api"));
    EXPECT_EQ(sheet.domainName(), QStringLiteral("my-api"));
    sheet.secureToggle()->setChecked(true);
    sheet.createButton()->click();
    ASSERT_TRUE(confirmed);
    // The callback receives the normalised "my-api" and not the typed "my api", together with the
    // address as it was typed.
    EXPECT_EQ(*confirmed, (QStringList{"my-api", "https://127.0.0.1:8443", "secure"}));
}

// The warning row of the add-link and add-proxy sheets comes and goes as the user types: nothing
// else in the sheet moves, and the sheet keeps its size.
TEST(DomainSheets, NothingMovesAsTheWarningComesAndGoes)
{
    // Only "shop" counts as taken, so typing it brings up the warning while the other names are
    // free. The confirm callbacks do nothing because no button is pressed here.
    AddSiteSheet site(QStringLiteral("/Users/jane/Code/blog"), QStringLiteral("test"),
                      [](const QString& name) { return name == QLatin1String("shop"); }, [](const QString&, bool) {});
    AddProxySheet proxy(QStringLiteral("test"), [](const QString& name) { return name == QLatin1String("shop"); },
                        [](const QString&, const QString&, bool) {});
    const struct
    {
        QDialog* sheet;
        QLineEdit* field;
        QPushButton* create;
    } sheets[] = {{&site, site.nameField(), site.createButton()}, {&proxy, proxy.nameField(), proxy.createButton()}};
    for (const auto& s : sheets) {
        // Positions mean something only once the sheet is shown and its pending layout has run, so
        // the baseline is measured after both.
        s.sheet->show();
        QApplication::processEvents();
        const QSize size = s.sheet->size();
        // Measured relative to the sheet, so that a move of the window itself on the screen does
        // not count as a shift.
        const int buttonAt = s.create->mapTo(s.sheet, QPoint(0, 0)).y();
        // The sequence passes between taken, free and empty names in both directions, and "shop"
        // returns near the end to check that the warning can reappear without a shift.
        for (const char* typed : {"shop", "blog", "", "api", "shop", "notes"}) {
            s.field->clear();
            keyClicks(s.field, QString::fromLatin1(typed));
            // A layout change caused by the typing is only posted, so it must be processed here or
            // the old geometry would be compared with itself.
            QApplication::processEvents();
            EXPECT_EQ(s.create->mapTo(s.sheet, QPoint(0, 0)).y(), buttonAt) << s.sheet->objectName().toStdString() << " after " << typed;
            EXPECT_EQ(s.sheet->size(), size) << s.sheet->objectName().toStdString() << " after " << typed;
        }
        s.sheet->hide();
    }
}

TEST(DomainPopoverContent, LockPopoverStates)
{
    // One instant is passed to each call, so the dates 60 seconds before and after it give the
    // same result however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    // No expiry date at all means not secured, which is a different state from expired. The title
    // uses the TLD passed in, here "dev".
    const auto none = SecurePopoverContent::make(QStringLiteral("shop"), QStringLiteral("dev"), std::nullopt, now);
    EXPECT_EQ(none.state, SecurePopoverContent::State::notSecured);
    EXPECT_EQ(none.title, QStringLiteral("shop.dev is not secured"));
    EXPECT_EQ(none.notice.colorName, QStringLiteral("StatusColorRed"));
    const auto expired = SecurePopoverContent::make(QStringLiteral("shop"), QStringLiteral("test"), now.addSecs(-60), now);
    EXPECT_EQ(expired.state, SecurePopoverContent::State::expired);
    EXPECT_TRUE(expired.offersRenewal);
    EXPECT_EQ(expired.notice.colorName, QStringLiteral("StatusColorOrange"));
    const auto valid = SecurePopoverContent::make(QStringLiteral("shop"), QStringLiteral("test"), now.addSecs(60), now);
    EXPECT_EQ(valid.state, SecurePopoverContent::State::valid);
    EXPECT_FALSE(valid.offersRenewal);
    EXPECT_EQ(valid.notice.colorName, QStringLiteral("StatusColorGreen"));
    bool renewed = false;
    // Built from the expired content because that is the one that offers renewal. The button is
    // found by its object name, and the test deletes the popover itself.
    DomainPopover* popover = DomainPopover::secure(expired, [&] { renewed = true; }, nullptr);
    popover->findChild<QPushButton*>(QStringLiteral("renew"))->click();
    EXPECT_TRUE(renewed);
    delete popover;
}

TEST(DomainPopoverContent, VersionPopoverOffersTheOtherSuitableVersions)
{
    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"));
    site->preferredPhpVersionSource = PhpVersionSource::unknown;
    const auto unknown = VersionPopoverContent::make(machine.container.get(), *site);
    EXPECT_EQ(unknown.title, QStringLiteral("The site's PHP requirement is unknown"));
    EXPECT_TRUE(unknown.description.startsWith(QStringLiteral("No composer.json")));
    // No active PHP: nothing to offer.
    EXPECT_TRUE(unknown.versions.isEmpty());
    EXPECT_EQ(unknown.notice.iconName, QStringLiteral("questionmark.circle.fill"));

    site->isolatedVersion = QStringLiteral("8.1");
    site->preferredPhpVersionSource = PhpVersionSource::require;
    const auto isolated = VersionPopoverContent::make(machine.container.get(), *site);
    EXPECT_EQ(isolated.title, QStringLiteral("shop.test asks for PHP ^8.2"));
    EXPECT_TRUE(isolated.description.startsWith(QStringLiteral("The site is isolated to PHP 8.1; the rest of the machine uses PHP ???.\n\n")));
    EXPECT_TRUE(isolated.versions.isEmpty());
    EXPECT_TRUE(isolated.offersIsolation);
    EXPECT_EQ(isolated.notice.iconName, QStringLiteral("exclamationmark.circle.fill"));
}

// The test run names every site with "test"; the program names it with Valet's own TLD.
TEST(DomainPopoverContent, TheTitleNamesTheSiteWithValetsTld)
{
    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"));
    site->preferredPhpVersionSource = PhpVersionSource::require;
    // Changing Valet's TLD has no effect yet, because the test run's own shown TLD takes
    // precedence.
    machine.container->valet->config->tld = QStringLiteral("localhost");
    EXPECT_EQ(VersionPopoverContent::make(machine.container.get(), *site).title,
              QStringLiteral("shop.test asks for PHP ^8.2"));

    // Clearing the shown TLD makes the title follow Valet's configuration. The policy object stays
    // alive to the end of the test, so it covers the case without a configuration as well.
    kwtest::ScopedRunPolicy programsOwn([](platform::RunPolicy& p) { p.shownTld.reset(); });
    EXPECT_EQ(VersionPopoverContent::make(machine.container.get(), *site).title,
              QStringLiteral("shop.localhost asks for PHP ^8.2"));
    machine.container->valet->config.reset();
    EXPECT_EQ(VersionPopoverContent::make(machine.container.get(), *site).title,
              QStringLiteral("shop.test asks for PHP ^8.2"))
        << "without a configuration Valet's default TLD";
}

TEST(DomainCellContent, EachCellFromItsDomain)
{
    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"), true, true, QStringLiteral("8.1"));
    auto proxy = machine.addProxy(QStringLiteral("mailpit"));
    // The same site passes through two certificate states: a date of yesterday is orange, and no
    // date is neutral.
    site->certificateExpiryDate = QDateTime::currentDateTime().addDays(-1);
    EXPECT_EQ(DomainCells::tls(*site).colorName, QStringLiteral("StatusColorOrange"));
    site->certificateExpiryDate.reset();
    EXPECT_EQ(DomainCells::tls(*site).colorName, QStringLiteral("StatusColorNeutral"));
    EXPECT_EQ(DomainCells::tls(*proxy).image, QStringLiteral("LockUnlocked"));
    EXPECT_EQ(DomainCells::php(machine.container.get(), *site).title, QStringLiteral("PHP 8.1"));
    EXPECT_EQ(DomainCells::php(machine.container.get(), *site).isolationIcon, QStringLiteral("Isolated"));
    EXPECT_FALSE(DomainCells::php(*proxy).shown);
    // Without Valet's features the PHP cell is disabled, which differs from the proxy's cell
    // above, which is not shown at all.
    machine.container->valet->features.clear();
    EXPECT_FALSE(DomainCells::php(machine.container.get(), *site).enabled);
    EXPECT_EQ(DomainCells::kindIcon(machine.container.get(), *site), QStringLiteral("IconLinked"));
    // The default site is recognised by its folder and not by its name, and its icon replaces the
    // linked one.
    machine.container->valet->config->defaultSite = site->absolutePath;
    EXPECT_EQ(DomainCells::kindIcon(machine.container.get(), *site), QStringLiteral("IconDefault"));
    // The driver label combines the known package with its version constraint, so
    // "laravel/framework" at "^11.0" reads "Laravel (^11.0)".
    site->notableComposerDependencies.insert(QStringLiteral("laravel/framework"), QStringLiteral("^11.0"));
    EXPECT_EQ(DomainCells::type(machine.container.get(), *site).driver, QStringLiteral("Laravel (^11.0)"));
    EXPECT_EQ(DomainCells::type(*proxy).driver, QStringLiteral("Proxy"));
    EXPECT_EQ(DomainCells::name(*proxy).detail, QStringLiteral("http://127.0.0.1:8080"));
    // Being a favourite changes the cell's identifier, so a reused cell of one kind is not
    // mistaken for the other.
    proxy->favorited = true;
    EXPECT_EQ(DomainCells::name(*proxy).identifier, QStringLiteral("domainListNameCellFavorited"));
}

TEST(DomainListWindow, OneWindowDelayedSearchAndTheAddSiteFlow)
{
    DomainMachine machine;
    auto shop = machine.addSite(QStringLiteral("shop"));
    machine.addSite(QStringLiteral("blog"));
    // Short enough to keep the test quick. The check that follows the typing does not depend on
    // its length, because no event loop runs between the two.
    DomainListWindowController::searchDelay = 30ms;
    DomainListWindowController::show(true);
    DomainListWindowController* controller = DomainListWindowController::current();
    ASSERT_TRUE(controller);
    // A second call must reuse the open window, so the controller pointer taken above stays valid.
    DomainListWindowController::show(false);
    EXPECT_EQ(DomainListWindowController::current(), controller);
    EXPECT_TRUE(DomainListWindowController::isOpen());
    DomainListVC* list = controller->list();
    EXPECT_TRUE(machine.alerts.isEmpty()) << "the certificate prompt was skipped";

    keyClicks(controller->searchField(), QStringLiteral("sh"));
    // The keys were sent synchronously, so the delay has had no chance to elapse and both sites
    // are still listed.
    EXPECT_EQ(list->domains().size(), 2) << "not before the pause";
    EXPECT_TRUE(waitFor([&] { return DomainMachine::names(*list) == QStringList{QStringLiteral("shop")}; }));

    // Add a link: the chooser's cancel ends the flow, a folder opens the sheet for it.
    controller->showSelectDomainTypeSheet();
    // The controller has one current sheet, and the cast tells which kind it is at this step of
    // the flow.
    auto* chooser = qobject_cast<SelectDomainTypeSheet*>(controller->sheet());
    ASSERT_TRUE(chooser);
    std::optional<QString> folder = QStringLiteral("/Users/jane/Code/New App");
    // Replaces the dialog with an immediate answer. It captures a local by reference, so it may be
    // called only while this test is running.
    DomainListWindowController::setFolderChooser([&](QWidget*) { return folder; });
    chooser->findChild<QPushButton*>(QStringLiteral("createLink"))->click();
    // The result is not checked here because the assertion on the cast below fails in the same
    // case.
    waitFor([&] { return qobject_cast<AddSiteSheet*>(controller->sheet()) != nullptr; });
    auto* sheet = qobject_cast<AddSiteSheet*>(controller->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->path, QStringLiteral("/Users/jane/Code/New App"));
    sheet->nameField()->clear();
    keyClicks(sheet->nameField(), QStringLiteral("shop"));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    sheet->nameField()->clear();
    keyClicks(sheet->nameField(), QStringLiteral("new app"));
    sheet->secureToggle()->setChecked(true);
    sheet->createButton()->click();
    DomainMachine::settle(*list);
    // Linking comes before securing, since "new-app" has to exist as a site before it can be
    // secured. A link takes two commands, whereas the proxy further down takes one with a secure
    // option.
    EXPECT_EQ(machine.interactor->calls,
              (QStringList{"link new-app /Users/jane/Code/New App", "secure new-app"}));
    ASSERT_TRUE(list->selectedSite());
    EXPECT_EQ(list->selectedSite()->name, QStringLiteral("new-app"));
    EXPECT_TRUE(list->selectedSite()->secured.value_or(false));
    // The search must be cleared on success: "sh" does not match "new-app", so the filter would
    // otherwise hide the site that has just been selected.
    EXPECT_TRUE(controller->searchField()->text().isEmpty());

    // A failed link keeps the user's search and names the command.
    controller->searchField()->setText(QStringLiteral("blog"));
    // Waits until the search has been applied, so the checks after the failure compare a filter
    // that was kept and not one that arrived late.
    EXPECT_TRUE(waitFor([&] { return list->lastSearchedFor == QLatin1String("blog"); }));
    machine.interactor->failing = {QStringLiteral("link")};
    // Opens the sheet directly, without the chooser. The proposed name "other" is valid and free,
    // so the button can be pressed without typing, and the alert's command names it.
    controller->showAddSiteSheet(QStringLiteral("/Users/jane/Code/other"));
    sheet = qobject_cast<AddSiteSheet*>(controller->sheet());
    ASSERT_TRUE(sheet);
    sheet->createButton()->click();
    DomainMachine::settle(*list);
    // An assertion that ends the test, because the lines below read the first alert.
    ASSERT_EQ(machine.alerts.size(), 1);
    EXPECT_EQ(machine.alerts[0].title, QStringLiteral("The folder was not linked"));
    EXPECT_TRUE(machine.alerts[0].subtitle.contains(QStringLiteral("valet link other")));
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("blog"));
    EXPECT_EQ(list->lastSearchedFor, QStringLiteral("blog"));

    // A proxy: created with the secure option, the list reloads with it.
    controller->showAddProxySheet();
    auto* proxySheet = qobject_cast<AddProxySheet*>(controller->sheet());
    ASSERT_TRUE(proxySheet);
    // Only the name is typed, so the command must carry the sheet's default address.
    keyClicks(proxySheet->nameField(), QStringLiteral("api"));
    proxySheet->secureToggle()->setChecked(true);
    proxySheet->createButton()->click();
    DomainMachine::settle(*list);
    EXPECT_EQ(machine.interactor->calls.last(), QStringLiteral("proxy api http://127.0.0.1:80 --secure"));
    // The sidebar's count comes from the reloaded list, so it shows that the new proxy was picked
    // up and not merely requested.
    EXPECT_EQ(list->sidebarModel()->count(DomainListFilter::proxy), 1);

    // Under the in-memory file system the sidebar's state is not kept.
    controller->setSidebarCollapsed(true);
    EXPECT_TRUE(controller->sidebarCollapsed());
    EXPECT_FALSE(UserDefaults::standard()->storedValue(QStringLiteral("domain_list_sidebar_collapsed")));
    Q_UNUSED(shop);
}

// Run as a child process by the test below: one step of a favourite's life in a store on disk.
TEST(FavoritesChild, Step)
{
    const QString file = qEnvironmentVariable("KW_FAVORITES_FILE");
    // In an ordinary run the variable is unset and the step is skipped, so it never works on a
    // store it was not given.
    if (file.isEmpty())
        GTEST_SKIP() << "only as a child of FavoritesSurviveARestart";
    // The store is replaced before the favourites are created, and being declared first it is also
    // destroyed after them.
    UserDefaults::Scoped scoped(std::make_shared<UserDefaultsOnSettings>(file));
    Favorites favorites;
    const QString step = qEnvironmentVariable("KW_FAVORITES_STEP");
    // Any step other than "read" is itself an identifier to toggle, so the same step adds it the
    // first time and removes it the next.
    if (step != QLatin1String("read"))
        favorites.toggle(step);
    // The prefix lets the parent find this line among the test framework's own output.
    std::printf("ITEMS %s\n", qPrintable(favorites.items.join(QLatin1Char(','))));
}

TEST(Favorites, SurviveARestartAsOneOrMoreIdentifiers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    // Each call is a new process, so the file is the only thing that can carry favourites from one
    // step to the next.
    const auto runChild = [&](const QString& step) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KW_FAVORITES_FILE"), file);
        env.insert(QStringLiteral("KW_FAVORITES_STEP"), step);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FavoritesChild.Step")});
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and cannot
        // be used in a lambda that returns a string.
        EXPECT_TRUE(child.waitForFinished(30000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("ITEMS "));
        return at < 0 ? QStringLiteral("<none>") : out.mid(at + 6).section(QLatin1Char('\n'), 0, 0);
    };
    const QString site = QStringLiteral("site:domain:shop.test|path:/Users/jane/Sites/shop");
    const QString proxy = QStringLiteral("proxy:domain:api.test|target:http://127.0.0.1:80");
    // The steps trace one list: the site is added, read back, joined by the proxy, then removed,
    // and removing the proxy leaves nothing. The identifiers contain no comma, so the joined
    // output is unambiguous.
    EXPECT_EQ(runChild(site), site);
    EXPECT_EQ(runChild(QStringLiteral("read")), site) << "a list of one survives";
    EXPECT_EQ(runChild(proxy), site + QLatin1Char(',') + proxy);
    EXPECT_EQ(runChild(site), proxy);
    EXPECT_EQ(runChild(proxy), QString());
    EXPECT_EQ(runChild(QStringLiteral("read")), QString()) << "an empty list survives";
}

TEST(DomainListWindow, TheCertificatePromptComesOnceOnTheFirstShowing)
{
    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"), true, true);
    site->certificateExpiryDate = QDateTime::currentDateTime().addDays(-2);
    // Set before the window is shown, because the prompt is answered from this value as soon as it
    // appears.
    machine.answer = KwAlert::secondButton; // not now
    DomainListWindowController::show(false);
    ASSERT_TRUE(waitFor([&] { return !machine.alerts.isEmpty(); }));
    EXPECT_EQ(machine.alerts[0].description, QStringLiteral("- shop.test"));
    DomainListWindowController::current()->close();
    DomainListWindowController::show(false);
    // Nothing can be waited for when the point is that nothing happens, so the loop simply runs
    // long enough for a second prompt to turn up.
    kwtest::spinFor(50);
    EXPECT_EQ(machine.alerts.size(), 1) << "the same list does not ask again";
    // Declining must not run a single command.
    EXPECT_TRUE(machine.interactor->calls.isEmpty());
}

TEST(DomainListWindow, TheDoctorsFixForExpiredCertificatesIsTheListsRenewalInItsWindow)
{
    // Binding a program's container connects the doctor to the domain list.
    {
        // The container lives only in this block, yet the hook has to remain usable afterwards,
        // since it is kept in the shared hooks object.
        auto bound = std::make_shared<Container>();
        bound->bind(false, true);
    }
    ASSERT_TRUE(DoctorHooks::shared().renewExpiredCertificates);

    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"), true, true);
    site->certificateExpiryDate = QDateTime::currentDateTime().addDays(-2);
    machine.answer = KwAlert::secondButton; // not now
    bool renewed = false;
    // The callback signals that the request is finished, not that anything was renewed: it is
    // expected here although the prompt is answered with "not now". A caller waiting for it would
    // otherwise never continue.
    DoctorHooks::shared().renewExpiredCertificates([&renewed] { renewed = true; });
    ASSERT_TRUE(DomainListWindowController::isOpen());
    ASSERT_TRUE(waitFor([&] { return renewed; }));
    ASSERT_EQ(machine.alerts.size(), 1) << "asked once, from the doctor, not again by the window";
    EXPECT_EQ(machine.alerts[0].description, QStringLiteral("- shop.test"));
    DomainListWindowController::current()->close();
}

TEST(DomainListWindow, TheSelectedDomainsMenuReachesTheApplicationMenu)
{
    DomainMachine machine;
    machine.addSite(QStringLiteral("shop"));
    QStringList titles;
    // The observer can also be called with no menu, so only calls that bring one are counted.
    DomainListWindowController::contextMenuObserver = [&titles](QMenu* menu, const QString& title) {
        if (menu)
            titles << title;
    };
    DomainListWindowController::show(true);
    DomainListVC* list = DomainListWindowController::current()->list();
    // The sites load through the event loop, and selecting by name can succeed only once the list
    // has them.
    ASSERT_TRUE(waitFor([&] { return !list->domains().isEmpty(); }));
    ASSERT_TRUE(list->selectDomain(QStringLiteral("shop")));
    EXPECT_TRUE(waitFor([&] { return !titles.isEmpty(); }));
    // The observer is static and refers to the local list of titles, so it is cleared before that
    // list goes out of scope.
    DomainListWindowController::contextMenuObserver = {};
    DomainListWindowController::current()->close();
}

TEST(DomainListWindow, TheSitesMenusReloadUsesTheOpenListOrElseValetsOwn)
{
    DomainMachine machine;
    machine.addSite(QStringLiteral("shop"));
    // No list open: Valet reloads itself, and its busy mark goes afterwards.
    kwtest::runTask(AppDelegate::reloadDomainList());
    EXPECT_FALSE(machine.container->valet->isBusy);
    // A busy Valet is left alone.
    machine.container->valet->isBusy = true;
    // The mark belongs to whoever set it. This reload must neither start nor clear it, so it is
    // still set afterwards and the test takes it away itself.
    kwtest::runTask(AppDelegate::reloadDomainList());
    EXPECT_TRUE(machine.container->valet->isBusy);
    machine.container->valet->isBusy = false;

    DomainListWindowController::show(true);
    DomainListVC* list = DomainListWindowController::current()->list();
    ASSERT_TRUE(waitFor([&] { return !list->domains().isEmpty(); }));
    // With a list open the reload goes through it, and the site must still be listed once when the
    // task ends.
    kwtest::runTask(AppDelegate::reloadDomainList());
    EXPECT_EQ(DomainMachine::names(*list), QStringList{QStringLiteral("shop")});
    EXPECT_FALSE(machine.container->valet->isBusy);
    DomainListWindowController::current()->close();
}

// On a machine that lives in memory, Add Link chooses among that machine's folders: the chooser
// opens at its home, reads folders as they are opened, takes a typed "~" path, and says so when
// a path is not a folder there; the folder chosen opens the sheet that links it.
TEST(DomainListWindow, OnAMachineInMemoryTheChooserShowsItsOwnFolders)
{
    DomainMachine machine;
    // The home folder gets one visible folder, one hidden folder and, inside the visible one, a
    // file next to a folder. Each filter of the chooser thus has something to leave out.
    machine.fs->createIntermediateDirectories(QStringLiteral("/Users/jane/Projects/new-app/public"));
    machine.fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet"));
    machine.fs->write(QStringLiteral("/Users/jane/Projects/notes.txt"), QStringLiteral("-"), true);
    // Removes any chooser set by an earlier test, so that the real dialog for the in-memory
    // machine opens.
    DomainListWindowController::setFolderChooser(nullptr);
    DomainListWindowController::show(true);
    DomainListWindowController* controller = DomainListWindowController::current();
    ASSERT_TRUE(controller);

    controller->showSelectDomainTypeSheet();
    auto* type = qobject_cast<SelectDomainTypeSheet*>(controller->sheet());
    ASSERT_TRUE(type);
    type->findChild<QPushButton*>(QStringLiteral("createLink"))->click();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<FolderChooserDialog*>(controller->sheet()) != nullptr; }));
    auto* chooser = qobject_cast<FolderChooserDialog*>(controller->sheet());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->pathField()->text(), QStringLiteral("~"));
    FolderTreeModel* model = chooser->model();
    const QModelIndex home = chooser->tree()->currentIndex();
    EXPECT_EQ(model->pathOf(home), QStringLiteral("/Users/jane"));
    QStringList inHome;
    // The home folder's rows are there without expanding it, because the chooser opens with it as
    // the current folder.
    for (int row = 0; row < model->rowCount(home); ++row)
        inHome << model->index(row, 0, home).data().toString();
    EXPECT_EQ(inHome, QStringList{QStringLiteral("Projects")}) << "hidden folders are left out";
    const QModelIndex projects = model->indexOf(QStringLiteral("/Users/jane/Projects"));
    ASSERT_TRUE(projects.isValid());
    // A folder is read when it is opened, so this has to come before its rows are counted.
    chooser->tree()->expand(projects);
    ASSERT_EQ(model->rowCount(projects), 1) << "files are left out";
    chooser->tree()->setCurrentIndex(model->index(0, 0, projects));
    // Choosing in the tree writes the path back to the field, with the home folder shortened to
    // "~".
    EXPECT_EQ(chooser->pathField()->text(), QStringLiteral("~/Projects/new-app"));

    // A path that is no folder here is said so; the chooser stays.
    for (const char* typed : {"~/Projects/old-app", "~/Projects/notes.txt", "Projects", ""}) {
        chooser->pathField()->setText(QString::fromLatin1(typed));
        chooser->chooseButton()->click();
        EXPECT_TRUE(chooser->isVisible()) << typed;
        EXPECT_TRUE(chooser->problem()->text().contains(QStringLiteral("is not a folder on this machine"))) << typed;
    }
    // The sheet must receive the full path: "~" is replaced by the home folder and the trailing
    // slash is dropped.
    chooser->pathField()->setText(QStringLiteral("~/Projects/new-app/"));
    chooser->chooseButton()->click();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<AddSiteSheet*>(controller->sheet()) != nullptr; }));
    EXPECT_EQ(qobject_cast<AddSiteSheet*>(controller->sheet())->path, QStringLiteral("/Users/jane/Projects/new-app"));

    // Cancelled, nothing follows.
    controller->sheet()->close();
    controller->chooseFolderToLink();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<FolderChooserDialog*>(controller->sheet()) != nullptr; }));
    controller->sheet()->findChild<QPushButton*>(QStringLiteral("FolderChooserCancel"))->click();
    // Gives an unwanted add-link sheet time to open before checking that no sheet is left.
    kwtest::spinFor(50);
    EXPECT_FALSE(controller->sheet());
}
