#pragma once

#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class Container;
class ValetSite;
class ValetProxy;

// A Valet command whose effect did not show when the state was read back, or that was refused
// before it ran. `command` is the line handed to the shell (empty for a refusal).
class ValetInteractionError : public KarstwellError
{
public:
    explicit ValetInteractionError(QString command, const QString& reason = QString());
    QString command;
};

// Changes Valet's state for one domain through the `valet` command, then reads the state back.
// Every name, domain, target and version is checked first and goes to the shell as one quoted
// word; a text that fails the check is refused and nothing runs. Main thread.
class ValetInteractor
{
public:
    explicit ValetInteractor(Container* container);
    virtual ~ValetInteractor() = default;
    Container* container;

    // The shared instance: made on first use with the given container, kept for the run.
    static ValetInteractor& shared(Container* container);
    // For tests and the demonstration: another shared instance (nothing goes back to none).
    static void setShared(std::shared_ptr<ValetInteractor> interactor);

    // How nginx is restarted after a proxy changed; the Homebrew service actions install theirs.
    using NginxRestart = std::function<QCoro::Task<>(Container*)>;
    static void setNginxRestart(NginxRestart restart);

    // Each throws ValetInteractionError when refused or when the read-back shows no change.
    virtual QCoro::Task<> link(QString folder, QString name);
    virtual QCoro::Task<> unlink(std::shared_ptr<ValetSite> site);
    virtual QCoro::Task<> proxy(QString domain, QString target, bool secure);
    virtual QCoro::Task<> remove(std::shared_ptr<ValetProxy> proxy);
    virtual QCoro::Task<> toggleSecure(std::shared_ptr<ValetSite> site);
    virtual QCoro::Task<> toggleSecure(std::shared_ptr<ValetProxy> proxy);
    virtual QCoro::Task<> isolate(std::shared_ptr<ValetSite> site, QString version);
    virtual QCoro::Task<> unisolate(std::shared_ptr<ValetSite> site);

protected:
    QCoro::Task<> restartNginx();
    // The Valet executable in Homebrew's bin folder, quoted.
    QString valet() const;
    QString tld() const;
};
