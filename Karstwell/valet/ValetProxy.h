#pragma once

#include "valet/ValetListable.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class Container;

// A local domain that Valet's nginx forwards to another address. Main thread.
class ValetProxy : public ValetListable, public std::enable_shared_from_this<ValetProxy>
{
public:
    using CertificateState = std::pair<bool, std::optional<QDateTime>>;

    // Reads nothing.
    ValetProxy(QString domain, QString tld, QString target, Container* container);
    ~ValetProxy() override = default;

    QString domain;
    QString tld;
    QString target;
    bool secured = false;
    std::optional<QDateTime> certificateExpiryDate;
    bool favorited = false;
    Container* container;

    QString listIdentifier() const;
    // Built with the proxy's own top-level domain.
    std::optional<QUrl> url() const;

    // Reads the certificate state only. Never fails.
    QCoro::Task<> refreshCertificateExpiry();
    void checkCertificateExpiry(const CertificateState& state);

    QString getListableName() const override { return domain; }
    QString getListableTld() const override { return tld; }
    bool getListableSecured() const override { return secured; }
    std::optional<QDateTime> getListableCertificateExpiryDate() const override
    {
        return certificateExpiryDate;
    }
    QString getListableAbsolutePath() const override { return domain; }
    QString getListablePhpVersion() const override { return QString(); }
    QString getListableKind() const override { return QStringLiteral("proxy"); }
    QString getListableType() const override { return QStringLiteral("proxy"); }
    std::optional<QUrl> getListableUrl() const override { return url(); }
    bool getListableFavorited() const override { return favorited; }
    QCoro::Task<> toggleSecure() override;
};

// The proxy of the demonstration list; never looks up its certificate.
class FakeValetProxy : public ValetProxy
{
public:
    using ValetProxy::ValetProxy;
};
