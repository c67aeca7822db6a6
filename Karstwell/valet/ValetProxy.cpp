/*
 * Describes one proxy and takes its security from the certificate state: it counts as secured when
 * the certificate exists, even an expired one, which is only logged. A toggle goes through the
 * shared ValetInteractor, which calls refreshCertificateExpiry() on this object to see whether
 * anything changed.
 */
#include "valet/ValetProxy.h"

#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "valet/CertificateValidator.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetSite.h"

ValetProxy::ValetProxy(QString domain, QString tld, QString target, Container* c)
    : domain(std::move(domain)), tld(std::move(tld)), target(std::move(target)), container(c)
{
}

QString ValetProxy::listIdentifier() const
{
    // Made for every row of every reload: written in one allocation.
    const QLatin1StringView head("proxy:domain:"), middle("|target:");
    QString identifier;
    identifier.reserve(head.size() + domain.size() + 1 + tld.size() + middle.size() + target.size());
    identifier.append(head).append(domain).append(QLatin1Char('.')).append(tld).append(middle).append(target);
    return identifier;
}

std::optional<QUrl> ValetProxy::url() const
{
    const QString text =
        (secured ? QStringLiteral("https://") : QStringLiteral("http://")) + domain + QLatin1Char('.') + tld;
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    return address;
}

QCoro::Task<> ValetProxy::refreshCertificateExpiry()
{
    // Keeps the proxy alive across the await, after which its members are written. Unlike
    // shared_from_this(), this gives null instead of throwing when no shared_ptr owns the object.
    const std::shared_ptr<ValetProxy> keep = weak_from_this().lock();
    // The same certificate file a site of that name would have.
    auto work = [c = container, d = domain, t = tld] { return ValetSite::certificateState(c, d, t); };
    const CertificateState state = co_await runBlocking(std::move(work));
    checkCertificateExpiry(state);
}

void ValetProxy::checkCertificateExpiry(const CertificateState& state)
{
    const auto& [exists, expiry] = state;
    if (exists && expiry && *expiry < QDateTime::currentDateTimeUtc())
        Log::warn(CertificateValidator::expiryWarning(domain + QLatin1Char('.') + tld, *expiry));
    secured = exists;
    certificateExpiryDate = expiry;
}

QCoro::Task<> ValetProxy::toggleSecure()
{
    // The interactor takes a shared_ptr, so one must already own this proxy; otherwise
    // shared_from_this() throws.
    auto self = shared_from_this();
    co_await ValetInteractor::shared(container).toggleSecure(self);
}
