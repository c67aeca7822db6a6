/*
 * Puts a fake Valet behind the domain list, so that its tests can run commands and reloads in
 * memory. DomainMachine fills a container in its constructor, hooks itself into the process-wide
 * places for alerts, opened addresses, user defaults and the shared interactor, and undoes this in
 * its destructor. A domain added through it goes both to the scanner, which a reload reads, and to
 * Valet's own lists, which a newly made list shows. Secure toggles on those domains pass through
 * the shared interactor to the recording one, which logs the call and then changes the domain.
 */
#pragma once

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "domains/DomainListVC.h"
#include "domains/DomainTableModel.h"
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Opener.h"
#include "support/InMemoryMachine.h"
#include "support/RunTask.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace kwdomains {

// Valet's commands as the domain list sees them: each call is written down, and a command named
// in `failing` throws with its line, otherwise its effect shows on the domain or the scanner.
class RecordingInteractor : public ValetInteractor
{
public:
    RecordingInteractor(Container* container, std::shared_ptr<FakeDomainScanner> scanner)
        : ValetInteractor(container), scanner(std::move(scanner))
    {
    }
    std::shared_ptr<FakeDomainScanner> scanner;
    QStringList calls;
    QSet<QString> failing;

    // The call is logged before the check, so a failing command leaves its line in `calls` too.
    // Only the first word is compared: "secure shop" fails when `failing` holds "secure",
    // whichever domain is named. The callers are coroutines, so the exception is kept in their
    // task and comes out where that task is awaited, with no effect applied.
    void run(const QString& call)
    {
        calls.append(call);
        if (failing.contains(call.section(QLatin1Char(' '), 0, 0)))
            throw ValetInteractionError(QStringLiteral("valet ") + call);
    }
    // The new site goes to the scanner alone; Valet's own list stays as it was until a reload or a
    // test brings it up to date.
    QCoro::Task<> link(QString folder, QString name) override
    {
        run(QStringLiteral("link ") + name + QLatin1Char(' ') + folder);
        auto site = std::make_shared<FakeValetSite>(container, name, QStringLiteral("test"), folder, false, QString(),
                                                    QString(), true);
        scanner->sites.append(site);
        co_return;
    }
    QCoro::Task<> unlink(std::shared_ptr<ValetSite> site) override
    {
        run(QStringLiteral("unlink ") + site->name);
        // Shared pointers are compared by address, so this has to be the very object the scanner
        // holds; another site of the same name would stay.
        scanner->sites.removeAll(site);
        co_return;
    }
    QCoro::Task<> proxy(QString domain, QString target, bool secure) override
    {
        run(QStringLiteral("proxy ") + domain + QLatin1Char(' ') + target + (secure ? QStringLiteral(" --secure") : QString()));
        scanner->proxies.append(std::make_shared<FakeValetProxy>(domain, QStringLiteral("test"), target, container));
        co_return;
    }
    QCoro::Task<> remove(std::shared_ptr<ValetProxy> proxy) override
    {
        // Logged as "unproxy", so that is the word to put in `failing`, not "remove".
        run(QStringLiteral("unproxy ") + proxy->domain);
        scanner->proxies.removeAll(proxy);
        co_return;
    }
    QCoro::Task<> toggleSecure(std::shared_ptr<ValetSite> site) override
    {
        run(QStringLiteral("secure ") + site->name);
        // An unset flag counts as not secured, so the first toggle gives true. The logged word is
        // "secure" in both directions.
        site->secured = !site->secured.value_or(false);
        co_return;
    }
    QCoro::Task<> toggleSecure(std::shared_ptr<ValetProxy> proxy) override
    {
        run(QStringLiteral("secure ") + proxy->domain);
        proxy->secured = !proxy->secured;
        co_return;
    }
    QCoro::Task<> isolate(std::shared_ptr<ValetSite> site, QString version) override
    {
        run(QStringLiteral("isolate ") + site->name + QLatin1Char(' ') + version);
        site->isolatedVersion = version;
        co_return;
    }
    QCoro::Task<> unisolate(std::shared_ptr<ValetSite> site) override
    {
        run(QStringLiteral("unisolate ") + site->name);
        site->isolatedVersion.reset();
        co_return;
    }
};

// A site whose secure toggle goes through the recording interactor.
class ListedSite : public FakeValetSite
{
public:
    using FakeValetSite::FakeValetSite;
    // The cast to ValetSite picks the overload for sites. shared_from_this needs the object to be
    // held by a shared_ptr, which addSite takes care of.
    QCoro::Task<> toggleSecure() override
    {
        co_await ValetInteractor::shared(container).toggleSecure(std::static_pointer_cast<ValetSite>(shared_from_this()));
    }
};

// The same detour for a proxy; here the cast picks the overload for proxies.
class ListedProxy : public FakeValetProxy
{
public:
    using FakeValetProxy::FakeValetProxy;
    QCoro::Task<> toggleSecure() override
    {
        co_await ValetInteractor::shared(container).toggleSecure(std::static_pointer_cast<ValetProxy>(shared_from_this()));
    }
};

// Jane's machine with Valet on "test" and a list of domains that the scanner hands back on every
// reload; alerts are answered by `answer` and written down, opened addresses too.
struct DomainMachine : kwtest::InMemoryMachine
{
    // The current defaults are saved in the initialiser list, before the body replaces them, so
    // that the destructor can put them back.
    DomainMachine()
        : previousDefaults(UserDefaults::standard()), scoped(container)
    {
        UserDefaults::setStandard(std::make_shared<UserDefaultsInMemory>());
        container->preferences = std::make_shared<Preferences>(container.get());
        container->valet = std::make_shared<Valet>(container.get());
        container->valet->config = ValetConfiguration{QStringLiteral("test"), {QStringLiteral("/Users/jane/Sites")}, {}, {}};
        container->valet->features = {Valet::FeatureFlag::isolatedSites};
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.1"), QStringLiteral("8.2"), QStringLiteral("8.3")});
        container->favorites = std::make_shared<Favorites>();
        scanner = std::make_shared<FakeDomainScanner>(container.get());
        // Emptied so that a test starts with just the domains it adds.
        scanner->sites.clear();
        scanner->proxies.clear();
        container->valet->setScanner(scanner);
        interactor = std::make_shared<RecordingInteractor>(container.get(), scanner);
        ValetInteractor::setShared(interactor);
        // `answer` is read at each alert, so a test can change it between two of them. The closure
        // holds this machine's address and must be taken out before the machine is gone.
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        platform::setOpenerForTesting([this](const platform::OpenRequest& request) {
            opened.append(request);
            return true;
        });
        // Statics, so they hold for every list in the process. The tests' waits are sized by them:
        // 120 ms of spinning is enough to see that an overlay due after 50 ms stays away.
        DomainListVC::overlayDelay = 50ms;
        DomainListVC::busyTail = 1ms;
        DomainListVC::renewalPause = 1ms;
    }
    // The body runs while the members and the container are still alive, so the hooks are taken
    // out before the things they point to disappear.
    ~DomainMachine()
    {
        KwAlert::setPresenterForTesting({});
        platform::setOpenerForTesting({});
        ValetInteractor::setShared(std::make_shared<ValetInteractor>(container.get()));
        WindowCoordinator::shared().resetForTesting();
        // Objects handed to deleteLater would otherwise wait for an event loop; this deletes them
        // now, while the container still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OpenWindows::shared().resetForTesting();
        UserDefaults::setStandard(previousDefaults);
    }

    std::shared_ptr<ListedSite> addSite(const QString& name, bool linked = true, bool secured = false,
                                        std::optional<QString> isolated = std::nullopt, QString driver = QStringLiteral("Laravel"))
    {
        auto site = std::make_shared<ListedSite>(container.get(), name, QStringLiteral("test"),
                                                 QStringLiteral("/Users/jane/Sites/") + name, secured, QStringLiteral("^8.2"),
                                                 driver, linked, isolated);
        scanner->sites.append(site);
        // Scanner and Valet now share the same site objects, so a flag set on the returned site is
        // seen through both, and a list made next has the site without a reload.
        container->valet->sites = scanner->sites;
        return site;
    }
    std::shared_ptr<ListedProxy> addProxy(const QString& domain, bool secured = false)
    {
        auto proxy = std::make_shared<ListedProxy>(domain, QStringLiteral("test"), QStringLiteral("http://127.0.0.1:8080"),
                                                   container.get());
        // The constructor takes no secure flag, so it is set afterwards.
        proxy->secured = secured;
        scanner->proxies.append(proxy);
        container->valet->proxies = scanner->proxies;
        return proxy;
    }

    // Waits until the list's started work has ended and it is no longer busy.
    static void settle(DomainListVC& list, int timeoutMs = 30000)
    {
        // The loop turns at least once, so work that is only queued gets a chance to begin before
        // the counters are read.
        QElapsedTimer clock;
        clock.start();
        do {
            kwtest::spinFor(5);
        } while ((list.pendingWork() > 0 || list.isBusy()) && clock.elapsed() < timeoutMs);
        // A fatal failure leaves only this function; the calling test runs on.
        ASSERT_EQ(list.pendingWork(), 0);
    }

    static QStringList names(const DomainListVC& list)
    {
        QStringList names;
        for (const auto& row : list.domains())
            names.append(row.name);
        return names;
    }

    std::shared_ptr<UserDefaults> previousDefaults;
    App::ScopedContainer scoped;
    std::shared_ptr<FakeDomainScanner> scanner;
    std::shared_ptr<RecordingInteractor> interactor;
    QList<KwAlertRequest> alerts;
    int answer = KwAlert::firstButton;
    QList<platform::OpenRequest> opened;
};

} // namespace kwdomains
