#include "app/App.h"

#include "core/Container.h"
#include "core/FileSystemProtocol.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "php/ActivePhpInstallation.h"
#include "php/ConfigWatchManager.h"
#include "php/HomebrewWatchManager.h"
#include "php/PhpEnvironments.h"
#include "php/WatchSupport.h"
#include "ui/OpenWindows.h"
#include "ui/SharedContainer.h"

#include <QDateTime>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#ifndef KARSTWELL_BUILD_NUMBER
#define KARSTWELL_BUILD_NUMBER "1"
#endif

App::App() : container(std::make_shared<Container>())
{
    OpenWindows::connectAlertsToActivationPolicy();
    setSharedContainerProvider([] { return App::shared().container; });
}

App& App::shared()
{
    static App* instance = new App();
    return *instance;
}

App::ScopedContainer::ScopedContainer(std::shared_ptr<Container> replacement)
    : m_previous(std::exchange(App::shared().container, std::move(replacement)))
{
}

App::ScopedContainer::~ScopedContainer()
{
    App::shared().container = std::move(m_previous);
}

const QStringList& App::openWindows() const
{
    return OpenWindows::shared().names();
}

void App::registerWindow(const QString& name)
{
    OpenWindows::shared().registerWindow(name);
}

void App::removeWindow(const QString& name)
{
    OpenWindows::shared().removeWindow(name);
}

QCoro::Task<> App::handlePhpConfigWatcher(bool forceReload)
{
    auto services = container;
    if (!services || !services->filesystem || watching::isInMemory(*services->filesystem)) {
        Log::warn(QStringLiteral("ConfigWatchManager is disabled when using a testable filesystem."));
        co_return;
    }
    const std::shared_ptr<ActivePhpInstallation> install =
        services->phpEnvs ? services->phpEnvs->currentInstall() : nullptr;
    if (!install || !install->version) {
        Log::info(QStringLiteral("It appears as if no PHP installation is currently active."));
        Log::info(QStringLiteral("The config watch manager is disabled until a PHP install is active."));
        co_return;
    }
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("%1/php/%2.%3")
                                             .arg(services->paths->etcPath())
                                             .arg(install->version->major)
                                             .arg(install->version->minor));
    if (configWatchManager) {
        if (configWatchManager->url() == url) {
            if (forceReload) {
                Log::perf(QStringLiteral("Reloading configuration watchers..."));
                configWatchManager->disableWatchers();
                configWatchManager->setupWatchers();
            }
        } else {
            configWatchManager->updateUrl(url);
        }
        co_return;
    }
    configWatchManager = std::make_shared<ConfigWatchManager>(url, services->filesystem, 0.75);
    configWatchManager->setupWatchers();
}

QCoro::Task<> App::handleHomebrewWatcher()
{
    // The container may be swapped while this waits; keep the one it started with.
    auto services = container;
    if (!services || !services->filesystem || watching::isInMemory(*services->filesystem)) {
        Log::warn(QStringLiteral("HomebrewWatchManager is disabled when using a testable filesystem."));
        co_return;
    }
    if (auto previous = std::exchange(homebrewWatchManager, nullptr))
        co_await previous->stopWatching();
    auto manager = std::make_shared<HomebrewWatchManager>(QUrl::fromLocalFile(services->paths->binPath()),
                                                          services->filesystem, 5.0);
    manager->startWatching();
    homebrewWatchManager = std::move(manager);
}

QString App::rawValue(FeatureFlag flag)
{
    switch (flag) {
    case FeatureFlag::placeholder:
        return QStringLiteral("placeholder");
    }
    return {};
}

QJsonValue App::toJson(FeatureFlag flag)
{
    return rawValue(flag);
}

App::FeatureFlag App::featureFlagFromJson(const QJsonValue& value)
{
    if (value.isString())
        for (FeatureFlag flag : {FeatureFlag::placeholder})
            if (rawValue(flag) == value.toString())
                return flag;
    throw JsonDecodingError(QStringLiteral("Unknown feature flag: ") + value.toVariant().toString());
}

QString App::uuid()
{
    const QString key = QStringLiteral("api.uuid");
    const QString timestampKey = QStringLiteral("api.uuid.timestamp");
    auto defaults = UserDefaults::standard();
    const auto stored = defaults->stringForKey(key);
    const auto timestamp = defaults->object(timestampKey);
    if (stored && timestamp) {
        const QDateTime when = timestamp->toDateTime();
        if (when.isValid() && when.secsTo(QDateTime::currentDateTime()) < 129600)
            return *stored;
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults->set(key, fresh);
    defaults->set(timestampKey, QDateTime::currentDateTime());
    defaults->sync();
    return fresh;
}

QString App::shortVersion()
{
    return QStringLiteral(KARSTWELL_VERSION);
}

QString App::bundleVersion()
{
    return QStringLiteral(KARSTWELL_BUILD_NUMBER);
}

QString App::macOSVersion()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    int parts[3] = {os.majorVersion(), os.minorVersion(), os.microVersion()};
    if (parts[0] <= 0) {
        // Elsewhere than macOS: the first three numbers of the kernel's version.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(QSysInfo::kernelVersion());
        for (int i = 0; i < 3; ++i)
            parts[i] = match.hasMatch() ? match.captured(i + 1).toInt() : 0;
    }
    for (int& part : parts)
        part = qMax(part, 0);
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

QString App::identifier()
{
    return shared().bundleIdentifier;
}
