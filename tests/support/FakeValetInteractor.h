#pragma once

#include "core/Durations.h"
#include "valet/ValetInteractor.h"

// Valet commands that edit the lists of the demonstration scanner (FakeDomainScanner) after a
// pause, and do nothing on any other scanner.
class FakeValetInteractor : public ValetInteractor
{
public:
    using ValetInteractor::ValetInteractor;
    Seconds delayTime = 1s;

    QCoro::Task<> link(QString folder, QString name) override;
    QCoro::Task<> unlink(std::shared_ptr<ValetSite> site) override;
    QCoro::Task<> proxy(QString domain, QString target, bool secure) override;
    QCoro::Task<> remove(std::shared_ptr<ValetProxy> proxy) override;
    QCoro::Task<> toggleSecure(std::shared_ptr<ValetSite> site) override;
    QCoro::Task<> toggleSecure(std::shared_ptr<ValetProxy> proxy) override;
    QCoro::Task<> isolate(std::shared_ptr<ValetSite> site, QString version) override;
    QCoro::Task<> unisolate(std::shared_ptr<ValetSite> site) override;
};
