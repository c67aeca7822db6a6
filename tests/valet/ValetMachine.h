#pragma once

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "php/installations/PhpEnvironments.h"
#include "support/InMemoryMachine.h"
#include "valet/Valet.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetSite.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace kwtest {

// Jane's Mac in memory with Valet's configuration loaded as given (top-level domain "test",
// two served folders) and a PHP environments record without an active PHP. Favourites are the
// machine's own list.
struct ValetMachine : InMemoryMachine
{
    ValetMachine()
    {
        valet = std::make_shared<Valet>(container.get());
        container->valet = valet;
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        ValetFavorites::setLookup([items = favorites] { return *items; });
        valet->config = ValetConfiguration{
            QStringLiteral("test"),
            {QStringLiteral("/Users/jane/.config/valet/Sites"), QStringLiteral("/Users/jane/Sites")},
            QStringLiteral("127.0.0.1"),
            std::nullopt};
        fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet/Sites"));
        fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet/Nginx"));
        fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet/Certificates"));
        fs->createIntermediateDirectories(QStringLiteral("/Users/jane/Sites"));
    }
    ~ValetMachine() { ValetFavorites::setLookup({}); }

    void file(const QString& path, const QString& content) { fs->write(path, content, true); }

    std::shared_ptr<Valet> valet;
    std::shared_ptr<QStringList> favorites = std::make_shared<QStringList>();
    App::ScopedContainer scoped{container};
};

// Records every alert instead of showing it, answering with the given button.
class AlertRecorder
{
public:
    explicit AlertRecorder(int answer = KwAlert::firstButton)
    {
        KwAlert::setPresenterForTesting([this, answer](const KwAlertRequest& request) {
            shown.append(request);
            return answer;
        });
    }
    ~AlertRecorder() { KwAlert::setPresenterForTesting({}); }
    QList<KwAlertRequest> shown;
};

// The log at info level, captured.
class InfoLog
{
public:
    InfoLog() : m_previous(Log::shared().verbosity()) { Log::shared().setVerbosity(Log::Verbosity::info); }
    ~InfoLog() { Log::shared().setVerbosity(m_previous); }
    QStringList lines() const { return capture.lines(); }
    Log::Capture capture;

private:
    Log::Verbosity m_previous;
};

// The names of the sites, in list order.
QStringList siteNames(const QList<std::shared_ptr<ValetSite>>& sites);

// Lets the event loop run what was queued (tasks started without being awaited).
void drainEvents(int milliseconds = 20);

// A PEM certificate made by the real openssl: self-signed, valid between the two UTC times
// (given as "YYYYMMDDHHMMSSZ"), with the common name when one is given.
QString makeCertificate(const QString& commonName, const QString& notBefore, const QString& notAfter);

} // namespace kwtest
