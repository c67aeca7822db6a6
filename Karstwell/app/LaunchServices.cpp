#include "app/LaunchServices.h"

#include "menu/PresetHelper.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "php/versions/VersionNumber.h"
#include "valet/Valet.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <tuple>

namespace {
std::shared_ptr<LaunchServices>& slot()
{
    static std::shared_ptr<LaunchServices> instance;
    return instance;
}
} // namespace

LaunchServices& LaunchServices::shared()
{
    auto& instance = slot();
    if (!instance)
        instance = std::make_shared<LaunchServices>();
    return *instance;
}

void LaunchServices::install(std::shared_ptr<LaunchServices> services)
{
    slot() = std::move(services);
}

QCoro::Task<> LaunchServices::detectServices(Container*)
{
    Log::perf(QStringLiteral("Detecting services that Homebrew can run is left to the services manager."));
    co_return;
}

QCoro::Task<> LaunchServices::determineBrewVersion(Container* container)
{
    const ShellOutput output =
        co_await container->shell->pipe(shellQuote(container->paths->brew()) + QStringLiteral(" --version"), 30);
    const QString firstLine = output.out.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstLine.startsWith(QStringLiteral("Homebrew ")))
        Log::info(QStringLiteral("The user has Homebrew ") + firstLine.mid(9) + QStringLiteral(" installed."));
    else
        Log::warn(QStringLiteral("The version of Homebrew could not be determined."));
}

QCoro::Task<> LaunchServices::checkRequiredTaps(Container*)
{
    BrewDiagnostics& diagnostics = BrewDiagnostics::shared();
    co_await diagnostics.loadInstalledTaps();
    const QStringList taps = diagnostics.installedTaps();
    for (const QString& tap : {QStringLiteral("mirelkin/php"), QStringLiteral("mirelkin/extensions")}) {
        if (taps.contains(tap))
            Log::info(QStringLiteral("The required tap `%1` is installed.").arg(tap));
        else
            Log::warn(QStringLiteral("The required tap `%1` is not installed.").arg(tap));
    }
}

QCoro::Task<> LaunchServices::checkPhpSymlinks(Container*)
{
    co_return;
}

void LaunchServices::logInstallationChannel(Container*)
{
    Log::info(BrewDiagnostics::shared().usesNginxFullFormula()
                  ? QStringLiteral("nginx is served by the nginx-full formula.")
                  : QStringLiteral("nginx is served by the nginx formula."));
}

void LaunchServices::validateValetVersion(Container* container)
{
    Valet& valet = *container->valet;
    if (!valet.version)
        return;
    const VersionNumber minimum{2, 16, 2};
    const auto key = [](const VersionNumber& v) { return std::tuple(v.major, v.minor, v.patch.value_or(0)); };
    if (key(*valet.version) < key(minimum))
        Log::warn(QStringLiteral("Valet version %1 is too old! (min. version %2)")
                      .arg(valet.version->text(), minimum.text()));
    else
        Log::info(QStringLiteral("Valet version %1 is recent enough, OK (min. version %2)")
                      .arg(valet.version->text(), minimum.text()));
    valet.evaluateFeatureSupport();
}

QCoro::Task<> LaunchServices::loadValetConfigurationAndSites(Container* container)
{
    if (m_valetBusy)
        co_return;
    m_valetBusy = true;
    const QString path = QStringLiteral("~/.config/valet/config.json");
    try {
        const QJsonDocument document = QJsonDocument::fromJson(container->filesystem->getStringFromFile(path).toUtf8());
        if (document.isObject())
            Log::info(QStringLiteral("Valet's configuration names the TLD `%1`.")
                          .arg(document.object().value(QStringLiteral("tld")).toString()));
        else
            Log::warn(QStringLiteral("Valet's configuration file could not be read."));
    } catch (...) {
        Log::warn(QStringLiteral("Valet's configuration file could not be read."));
    }
    m_valetBusy = false;
    co_return;
}

QCoro::Task<> LaunchServices::checkPhpFpmIssues(Container*)
{
    co_return;
}

QCoro::Task<> LaunchServices::notifyAboutBrokenPhpFpm(Container*)
{
    co_return;
}

void LaunchServices::notifyAboutUnsupportedTld(Container*) {}

QCoro::Task<int> LaunchServices::reloadServicesStatus(Container*)
{
    co_return 0;
}

QCoro::Task<> LaunchServices::detectApplications(Container*)
{
    co_return;
}

void LaunchServices::loadRollbackPreset(Container* container)
{
    if (container && container->filesystem && container->paths)
        PresetHelper::loadRollbackPresetFromFile(container);
}

void LaunchServices::setSitesMenuVisible(bool) {}

QCoro::Task<> LaunchServices::checkWarnings(Container*)
{
    co_return;
}

QCoro::Task<> LaunchServices::checkForLatestValetVersion(Container*)
{
    co_return;
}
