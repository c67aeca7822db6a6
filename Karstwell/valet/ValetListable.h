#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

// One row of the domain list: a site or a proxy.
class ValetListable
{
public:
    virtual ~ValetListable() = default;

    virtual QString getListableName() const = 0;
    virtual QString getListableTld() const = 0;
    virtual bool getListableSecured() const = 0;
    virtual std::optional<QDateTime> getListableCertificateExpiryDate() const = 0;
    virtual QString getListableAbsolutePath() const = 0;
    virtual QString getListablePhpVersion() const = 0;
    // "linked", "parked" or "proxy".
    virtual QString getListableKind() const = 0;
    // The project type, "ZZZ" when unknown (sorts last), or "proxy".
    virtual QString getListableType() const = 0;
    virtual std::optional<QUrl> getListableUrl() const = 0;
    virtual bool getListableFavorited() const = 0;
    // Throws ValetInteractionError when the state did not change.
    virtual QCoro::Task<> toggleSecure() = 0;
};
