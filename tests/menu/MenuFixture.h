#pragma once

#include "support/RunTask.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/CommandTracker.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableCommand.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "core/testing/TestableShell.h"
#include "support/FakeServicesManager.h"
#include "homebrew/ServicesRegistry.h"
#include "menu/MainMenu.h"
#include "menu/PresetHelper.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Notifications.h"
#include "valet/Valet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <deque>
#include <gtest/gtest.h>

namespace menutest {

// The English text of a key, as the menu shows it.
inline QString t(const char* key)
{
    return localized(QString::fromLatin1(key));
}

using kwtest::spinUntil;

// The services double, counting its reloads and toggles in flight so that a teardown can wait
// for them to end.
class CountedServices : public FakeServicesManager
{
public:
    CountedServices(Container* container, std::shared_ptr<ServicesRegistry> registry, std::shared_ptr<int> inFlight)
        : FakeServicesManager(container, std::move(registry)), m_inFlight(std::move(inFlight))
    {
    }

    QCoro::Task<> reloadServicesStatus() override
    {
        const std::shared_ptr<int> inFlight = m_inFlight;
        ++*inFlight;
        co_await FakeServicesManager::reloadServicesStatus();
        --*inFlight;
    }

    QCoro::Task<> toggleService(QString name) override
    {
        const std::shared_ptr<int> inFlight = m_inFlight;
        ++*inFlight;
        co_await FakeServicesManager::toggleService(std::move(name));
        --*inFlight;
    }

private:
    std::shared_ptr<int> m_inFlight;
};

// The demo machine (PHP 8.1 to 8.4 with 8.4 linked, Valet 4, three services) as the program's
// container, loaded as far as the status menu needs, with alerts and notifications recorded.
class MenuTest : public ::testing::Test
{
protected:
    MenuTest()
    {
        Stats::resetInMemoryStoreForTesting();
        Log::shared().setVerbosity(Log::Verbosity::info);
        MainMenu::resetForTesting();
        PresetHelper::setRollbackPreset(std::nullopt);
        platform::setNotificationCenterForTesting(notifications);
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts.push_back(request);
            int answer = KwAlert::firstButton;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
        container->bind(false, true);
        configuration = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
    }

    ~MenuTest() override
    {
        // A services reload or toggle that a test started (the double answers after 0.3 s) ends
        // first, with the rows it publishes.
        EXPECT_TRUE(spinUntil([this] { return *servicesInFlight == 0; }, 60000));
        kwtest::spinFor(20);
        container->servicesManager.reset();
        KwAlert::setPresenterForTesting({});
        platform::setNotificationCenterForTesting(nullptr);
        PresetHelper::setRollbackPreset(std::nullopt);
        MainMenu::resetForTesting();
        Stats::resetInMemoryStoreForTesting();
        Log::shared().setVerbosity(Log::Verbosity::warning);
    }

    // Applies the machine and loads what the launch would: versions, alias, the linked PHP, Valet.
    void boot()
    {
        TestableConfigurationLoader::apply(configuration, *container);
        container->servicesManager = std::make_shared<CountedServices>(
            container.get(), std::make_shared<ServicesRegistry>(container.get()), servicesInFlight);
        PhpEnvironments& envs = *container->phpEnvs;
        kwtest::runTask(envs.reloadPhpVersions());
        kwtest::runTask(envs.determinePhpAlias());
        envs.setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
        if (container->valet->installed()) {
            kwtest::runTask(container->valet->updateVersionNumber());
            kwtest::runTask(container->valet->loadConfiguration());
        }
        // Switching links another version: from then on the plain binaries answer as that one.
        QObject::connect(container->commandTracker.get(), &CommandTracker::commandsChanged,
                         container->commandTracker.get(), [this] { followLinks(); });
    }

    // The demo machine's own `brew link` answers move the links and the answers that follow them.
    void followLinks() {}

    // Links a version as its `brew link` answer does, without running the line.
    void linkVersion(const QString& version)
    {
        auto* shell = dynamic_cast<TestableShell*>(container->shell.get());
        if (!shell)
            return;
        const QString formula = version == QLatin1String("8.4") ? QStringLiteral("php") : QStringLiteral("php@") + version;
        if (const auto answer = shell->expectation(QStringLiteral("'/opt/homebrew/bin/brew' 'link' '") + formula +
                                                   QStringLiteral("' '--overwrite' '--force'")))
            shell->apply(answer->transactions);
    }

    // From here on `brew link` reports success but links nothing, as a failing link would.
    void keepLinks()
    {
        linkTakesEffect = false;
        auto* shell = dynamic_cast<TestableShell*>(container->shell.get());
        if (!shell)
            return;
        for (const char* formula : {"php", "php@8.3", "php@8.2", "php@8.1"}) {
            const QString line = QStringLiteral("'/opt/homebrew/bin/brew' 'link' '") + QLatin1String(formula) +
                                 QStringLiteral("' '--overwrite' '--force'");
            if (auto answer = shell->expectation(line)) {
                answer->transactions.clear();
                shell->setExpectation(line, *answer);
            }
        }
    }

    // Every command line run so far, in order.
    QStringList commandLines() const
    {
        QStringList lines;
        for (const auto& command : container->commandTracker->commands())
            lines << QString(command.command).remove(QLatin1Char('\'')); // unquoted, for reading
        return lines;
    }
    qsizetype indexOf(const QString& part, qsizetype from = 0) const
    {
        const QStringList lines = commandLines();
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return i;
        return -1;
    }

    PhpEnvironments& envs() { return *container->phpEnvs; }
    MainMenu& menu() { return MainMenu::shared(); }
    StatusMenuModel model()
    {
        menu().rebuild();
        return menu().model();
    }
    void setPreference(PreferenceName name, const QVariant& value)
    {
        container->preferences->set(name, value, false);
    }
    QStringList notificationTitles() const
    {
        QStringList titles;
        for (const auto& posted : notifications->posted)
            titles << posted.title;
        return titles;
    }

    std::shared_ptr<Container> container = std::make_shared<Container>();
    App::ScopedContainer scoped{container};
    TestableConfiguration configuration;
    std::shared_ptr<platform::RecordingNotificationCenter> notifications =
        std::make_shared<platform::RecordingNotificationCenter>();
    std::vector<KwAlertRequest> alerts;
    std::deque<int> answers;
    bool linkTakesEffect = true;
    bool reloadsServices = false;
    std::shared_ptr<int> servicesInFlight = std::make_shared<int>(0);
    qsizetype seenCommands = 0;
    Log::Capture log;
};

} // namespace menutest
