#include "valet/ValetDomainScanner.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "valet/NginxConfigurationFile.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

ValetDomainScanner::ValetDomainScanner(Container* c) : container(c) {}

QCoro::Task<QList<std::shared_ptr<ValetSite>>> ValetDomainScanner::resolveSites(QStringList paths)
{
    auto work = [fs = container->filesystem, paths] {
        QStringList entries;
        for (const QString& folder : paths) {
            try {
                for (const QString& name : fs->getShallowContentsOfDirectory(folder))
                    entries.append(folder + QLatin1Char('/') + name);
            } catch (const std::exception& error) {
                Log::err(QStringLiteral("Unexpected error getting contents of ") + folder + QStringLiteral(": ") +
                         QString::fromUtf8(error.what()) + QLatin1Char('.'));
            }
        }
        return entries;
    };
    const QStringList entries = co_await runBlocking(std::move(work));
    QList<std::shared_ptr<ValetSite>> sites;
    for (const QString& entry : entries) {
        if (auto site = co_await resolveSite(entry))
            sites.append(std::move(site));
    }
    co_return sites;
}

QCoro::Task<std::shared_ptr<ValetSite>> ValetDomainScanner::resolveSite(QString path)
{
    if (!container->valet || !container->valet->config)
        co_return std::shared_ptr<ValetSite>();
    const QString tld = container->valet->config->tld;
    if (!container->filesystem->anyExists(path) || lastComponent(path).isEmpty()) {
        Log::warn(QStringLiteral("Could not parse the site: ") + path + QStringLiteral(", skipping"));
        co_return std::shared_ptr<ValetSite>();
    }
    std::shared_ptr<ValetSite> site = makeSite(path, tld);
    if (!site)
        co_return std::shared_ptr<ValetSite>();
    co_await site->loadFileDetails();
    co_return site;
}

std::shared_ptr<ValetSite> ValetDomainScanner::makeSite(const QString& path, const QString& tld)
{
    FileSystemProtocol& fs = *container->filesystem;
    if (fs.isSymlink(path)) {
        QString destination;
        try {
            destination = fs.getDestinationFileFromSymlink(path);
        } catch (const std::exception&) {
            Log::warn(QStringLiteral("Could not resolve the symlink for: ") + path + QStringLiteral(", failing ValetSite init."));
            return nullptr;
        }
        // A relative destination is read from the link's own folder, not the program's.
        if (QDir::isRelativePath(destination) && !destination.startsWith(QLatin1Char('~')))
            destination = QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + destination);
        return std::make_shared<ValetSite>(container, lastComponent(path), destination, tld, path);
    }
    if (fs.isDirectory(path))
        return std::make_shared<ValetSite>(container, lastComponent(path), path, tld);
    return nullptr;
}

QCoro::Task<QList<std::shared_ptr<ValetProxy>>> ValetDomainScanner::resolveProxies(QString directoryPath)
{
    using Files = std::optional<QList<std::pair<QString, QString>>>;
    auto work = [fs = container->filesystem, directoryPath]() -> Files {
        QStringList names;
        try {
            names = fs->getShallowContentsOfDirectory(directoryPath);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        QList<std::pair<QString, QString>> files;
        for (const QString& name : std::as_const(names)) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = directoryPath + QLatin1Char('/') + name;
            try {
                files.append({path, fs->getStringFromFile(path)});
            } catch (const std::exception&) {
                Log::err(QStringLiteral("Could not read the nginx configuration file at: `") + path + QLatin1Char('`'));
            }
        }
        return files;
    };
    const Files files = co_await runBlocking(std::move(work));
    QList<std::shared_ptr<ValetProxy>> proxies;
    if (!files) {
        Log::err(QStringLiteral("Could not read Nginx directory at ") + directoryPath + QLatin1Char('.'));
        co_return proxies;
    }
    for (const auto& [path, contents] : *files) {
        NginxConfigurationFile file(path, contents);
        if (!file.proxy())
            continue;
        auto proxy = std::make_shared<ValetProxy>(file.domain, file.tld, *file.proxy(), container);
        co_await proxy->determineSecured();
        proxies.append(std::move(proxy));
    }
    co_return proxies;
}
