#include "support/FakeValetInteractor.h"

#include "core/Container.h"
#include "core/process/RunBlocking.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDateTime>

namespace {

std::shared_ptr<FakeDomainScanner> fakeScanner(Container* container)
{
    return container->valet ? std::dynamic_pointer_cast<FakeDomainScanner>(container->valet->scanner())
                            : nullptr;
}

} // namespace

QCoro::Task<> FakeValetInteractor::link(QString folder, QString name)
{
    co_await delay(delayTime);
    if (auto scanner = fakeScanner(container))
        scanner->sites.append(std::make_shared<FakeValetSite>(container, name, tld(), folder, false,
                                                              QStringLiteral("^8.4"),
                                                              QStringLiteral("Laravel (^12)"), true));
}

QCoro::Task<> FakeValetInteractor::unlink(std::shared_ptr<ValetSite> site)
{
    co_await delay(delayTime);
    if (auto scanner = fakeScanner(container))
        scanner->sites.removeAll(site);
}

QCoro::Task<> FakeValetInteractor::proxy(QString domain, QString target, bool)
{
    co_await delay(delayTime);
    if (auto scanner = fakeScanner(container))
        scanner->proxies.append(std::make_shared<FakeValetProxy>(domain, tld(), target, container));
}

QCoro::Task<> FakeValetInteractor::remove(std::shared_ptr<ValetProxy> proxy)
{
    co_await delay(delayTime);
    if (auto scanner = fakeScanner(container))
        scanner->proxies.removeIf([&](const auto& other) { return other->domain == proxy->domain; });
}

QCoro::Task<> FakeValetInteractor::toggleSecure(std::shared_ptr<ValetSite> site)
{
    co_await delay(delayTime);
    if (!fakeScanner(container))
        co_return;
    site->secured = !site->secured.value_or(false);
    site->certificateExpiryDate =
        *site->secured ? std::optional(QDateTime::currentDateTimeUtc().addSecs(31536000)) : std::nullopt;
}

QCoro::Task<> FakeValetInteractor::toggleSecure(std::shared_ptr<ValetProxy> proxy)
{
    co_await delay(delayTime);
    if (!fakeScanner(container))
        co_return;
    proxy->secured = !proxy->secured;
    proxy->certificateExpiryDate =
        proxy->secured ? std::optional(QDateTime::currentDateTimeUtc().addSecs(31536000)) : std::nullopt;
}

QCoro::Task<> FakeValetInteractor::isolate(std::shared_ptr<ValetSite> site, QString version)
{
    co_await delay(delayTime);
    if (!fakeScanner(container))
        co_return;
    site->isolatedVersion = version;
    site->evaluateCompatibility();
}

QCoro::Task<> FakeValetInteractor::unisolate(std::shared_ptr<ValetSite> site)
{
    co_await delay(delayTime);
    if (!fakeScanner(container))
        co_return;
    site->isolatedVersion = std::nullopt;
    site->evaluateCompatibility();
}
