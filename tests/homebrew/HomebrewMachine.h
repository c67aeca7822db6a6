#pragma once

#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ServicesManager.h"
#include "valet/Valet.h"
#include "homebrew/HomebrewUi.h"
#include "php/installations/PhpEnvironments.h"
#include "RecordingShell.h"
#include "support/InMemoryMachine.h"
#include "support/TestIsolation.h"

#include <QUrl>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kwtest {

// What the Homebrew code asked of the interface layers, in order.
struct RecordingUi : HomebrewUi
{
    QStringList calls;
    QList<QUrl> revealed;
    QCoro::Task<> refreshActiveInstallation() override
    {
        calls << QStringLiteral("refresh");
        co_return;
    }
    QCoro::Task<> switchToPhpVersion(QString version, bool silently) override
    {
        calls << QStringLiteral("switch %1%2").arg(version, silently ? QStringLiteral(" silently") : QString());
        co_return;
    }
    void rebuildMenu() override { calls << QStringLiteral("rebuild"); }
    void revealInFileManager(const QUrl& url) override { revealed << url; }
    void openFile(const QString& path) override { calls << QStringLiteral("open ") + path; }
};

// Jane's Mac with a recording shell in place of the scripted one, PHP environments, and the
// machine installed as the application's container and its interface hooks recorded.
struct HomebrewMachine : InMemoryMachine
{
    HomebrewMachine()
        : recorder(std::make_shared<RecordingShell>()), ui(std::make_shared<RecordingUi>()), scope(container),
          defaults(std::make_shared<UserDefaultsInMemory>())
    {
        container->shell = recorder;
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->preferences = std::make_shared<Preferences>(container.get());
        container->valet = std::make_shared<Valet>(container.get());
        container->valet->setInstalled(true);
        container->preferences->set(PreferenceName::hideAutoDetectedServicesInMenu, false, false);
        HomebrewUi::install(ui);
    }
    ~HomebrewMachine()
    {
        HomebrewUi::install(nullptr);
        resetShared();
    }
    // The machine's Homebrew services start again from nothing on their next use.
    void resetShared() { resetHomebrewServices(*container); }

    QString brew() const { return container->paths->brew(); }

    std::shared_ptr<RecordingShell> recorder;
    std::shared_ptr<RecordingUi> ui;
    App::ScopedContainer scope;
    UserDefaults::Scoped defaults;
};

} // namespace kwtest
