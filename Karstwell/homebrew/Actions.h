#pragma once

#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class Container;

// The phpinfo page could not be made; the message says why.
class PhpInfoError : public KarstwellError
{
public:
    using KarstwellError::KarstwellError;
};

// What the user does to the managed Homebrew services and around them. Keeps nothing but its
// container: callers make one per call. Main thread.
class Actions
{
public:
    explicit Actions(Container* container) : container(container) {}
    virtual ~Actions() = default;

    Container* container;

    virtual QCoro::Task<> restartPhpFpm();
    // A version that is not major.minor is refused with a log line; nothing runs.
    virtual QCoro::Task<> restartPhpFpm(QString version);
    virtual QCoro::Task<> restartNginx();
    virtual QCoro::Task<> restartDnsMasq();
    // PHP-FPM, nginx and dnsmasq, in that order.
    virtual QCoro::Task<> stopValetServices();
    // One administrator script that stops nginx, dnsmasq and every PHP version, gives their
    // Cellar folders back to the user and the group of the user's files through the ownership
    // helper (OwnershipRepair: nothing outside the Cellar, no link followed), and starts nginx,
    // dnsmasq and the linked PHP again. Runs on the container's administrator road. Throws
    // AdminPrivilegeError, PrivilegedLineRefused (also for a folder that leads outside the
    // Cellar), or KarstwellError when a name cannot go in.
    virtual QCoro::Task<> fixHomebrewPermissions();
    // The script fixHomebrewPermissions() runs.
    QString fixHomebrewPermissionsScript() const;

    virtual void openGenericPhpConfigFolder();
    virtual void openPhpConfigFolder(const QString& version);
    virtual void openGlobalComposerFolder();
    virtual void openValetConfigFolder();
    virtual void openAppConfigFolder();
    // The global composer.json: below COMPOSER_HOME when the shell exports it, else
    // ~/.composer/composer.json, with a leading "~" expanded.
    QUrl globalComposerFile() const;

    // Renders the active PHP's phpinfo page with php-cgi into a private folder of this run and
    // returns the page's address. Throws PhpInfoError when the page could not be made, so no
    // stale or foreign page is ever opened.
    virtual QCoro::Task<QUrl> createTempPhpInfoFile();

    // Links the version Homebrew's plain php formula stands for (or the fallback version), then
    // restarts dnsmasq, PHP-FPM and nginx.
    virtual QCoro::Task<> fixMyValet();

private:
    QString expandTilde(const QString& path) const;
};
