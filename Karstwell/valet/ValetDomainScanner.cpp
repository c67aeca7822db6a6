#include "valet/ValetDomainScanner.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/process/ReleaseInShares.h"
#include "core/process/RunBlocking.h"
#include "valet/NginxConfigurationFile.h"
#include "valet/Valet.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

ValetDomainScanner::ValetDomainScanner(Container* c) : container(c) {}

namespace {
// How long the main thread makes sites before the event loop gets a turn.
constexpr std::chrono::milliseconds applyShare = 8ms;
// Up to how many sites the scan reads its files on its own thread, without the readers, and a
// machine held in memory reads its sites or proxies on the main thread.
constexpr qsizetype serialSites = 16;

// Calls `each` with every index, on the pool's threads and on this one at once, and returns once
// every call has ended; then the first exception a call threw is thrown here.
template <typename Each> void onEveryThread(QThreadPool& pool, const QList<qsizetype>& indices, const Each& each)
{
    // Shared with the helpers, which may still be inside their last release when this returns.
    struct Shared
    {
        std::atomic<qsizetype> next{0};
        std::mutex failureLock;
        std::exception_ptr failure;
        QSemaphore ended;
    };
    const auto shared = std::make_shared<Shared>();
    // `indices` and `each` are used only before a helper's release, which is waited for below.
    const auto drain = [&indices, &each](Shared& state) {
        for (qsizetype i = state.next++; i < indices.size(); i = state.next++) {
            try {
                each(indices.at(i));
            } catch (...) {
                std::scoped_lock lock(state.failureLock);
                if (!state.failure)
                    state.failure = std::current_exception();
            }
        }
    };
    const int helpers = int(std::min<qsizetype>(pool.maxThreadCount(), indices.size() - 1));
    for (int helper = 0; helper < helpers; ++helper)
        pool.start([shared, drain] {
            drain(*shared);
            shared->ended.release();
        });
    drain(*shared);
    shared->ended.acquire(std::max(helpers, 0));
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

qsizetype countOf(const QStringList& names) { return names.size(); }
qsizetype countOf(const std::optional<QStringList>& names) { return names ? names->size() : 0; }

// Takes a folder's listing and reads what it lists: in one trip off the main thread, or, on a
// machine held in memory, the listing here and, when it is short, the reading too.
template <typename List, typename Read>
auto listAndRead(Container* c, List list, Read read) -> QCoro::Task<std::invoke_result_t<Read, std::invoke_result_t<List>>>
{
    if (!answersFromMemory(c)) {
        auto work = [list, read] { return read(list()); };
        co_return co_await runBlocking(std::move(work));
    }
    const std::invoke_result_t<List> listed = co_await runMachineWork(c, std::move(list));
    if (countOf(listed) <= serialSites)
        co_return read(listed);
    auto many = [read, listed] { return read(listed); };
    co_return co_await runBlocking(std::move(many));
}
} // namespace

QCoro::Task<QList<std::shared_ptr<ValetSite>>> ValetDomainScanner::resolveSites(QStringList paths)
{
    QList<std::shared_ptr<ValetSite>> sites;
    if (!container->valet || !container->valet->config)
        co_return sites;
    const QString tld = container->valet->config->tld;
    // Everything that touches the disk happens in one pass off the main thread: the listings, what
    // each entry is, and every site's files (on several threads at once). The main thread then
    // makes the sites in listing order and applies what was read, as one site at a time would.
    auto list = [c = container, paths] {
        QStringList entries;
        for (const QString& folder : paths) {
            try {
                for (const QString& name : c->filesystem->getShallowContentsOfDirectory(folder))
                    entries.append(folder + QLatin1Char('/') + name);
            } catch (const std::exception& error) {
                Log::err(QStringLiteral("Unexpected error getting contents of ") + folder +
                         QStringLiteral(": ") + QString::fromUtf8(error.what()) + QLatin1Char('.'));
            }
        }
        return entries;
    };
    auto read = [c = container, tld](const QStringList& entries) {
        QList<Entry> found;
        found.reserve(entries.size());
        for (const QString& path : entries)
            found.append(examine(c, path));
        QList<qsizetype> usable;
        for (qsizetype i = 0; i < found.size(); ++i) {
            if (found.at(i).kind == Entry::Kind::site)
                usable.append(i);
        }
        // A few threads overlap the file reads; the reading itself is small (the certificates'
        // three values come from a walk of their bytes), so more would mostly wait on the disk.
        // The pool is never destroyed: a scan still running when the program quits must not
        // find its pool gone with the other statics.
        static QThreadPool* const readers = [] {
            auto* pool = new QThreadPool();
            pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
            return pool;
        }();
        const auto snapshot = [&found, c, tld](qsizetype index) {
            Entry& entry = found[index];
            entry.snapshot = ValetSite::makeFileSnapshot(c, entry.name, tld, entry.absolutePath);
        };
        // A few sites are read here: waking the readers would cost more than it overlaps.
        if (usable.size() <= serialSites) {
            for (const qsizetype index : std::as_const(usable))
                snapshot(index);
        } else {
            onEveryThread(*readers, usable, snapshot);
        }
        // In the order Valet keeps its sites (by folder), sorted here beside the reads rather than
        // on the main thread.
        std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
            return QString::compare(a.absolutePath, b.absolutePath, Qt::CaseSensitive) < 0;
        });
        return found;
    };
    QList<Entry> entries = co_await listAndRead(container, std::move(list), std::move(read));
    // The sites are made a share at a time, giving the event loop a turn every few milliseconds,
    // so that a home with thousands of sites never stalls the main thread for a frame.
    sites.reserve(entries.size());
    QElapsedTimer share;
    share.start();
    for (const Entry& entry : std::as_const(entries)) {
        if (auto site = siteFrom(entry, tld))
            sites.append(std::move(site));
        if (share.elapsed() >= applyShare.count()) {
            co_await delay(0s);
            share.restart();
        }
    }
    // What was read goes a share at a time: for a large home it takes as long as making the sites.
    releaseInShares(std::move(entries));
    co_return sites;
}

ValetDomainScanner::Entry ValetDomainScanner::examine(Container* container, const QString& path)
{
    FileSystemProtocol& fs = *container->filesystem;
    Entry entry;
    entry.path = path;
    entry.name = lastComponent(path);
    if (!fs.anyExists(path) || entry.name.isEmpty()) {
        entry.kind = Entry::Kind::missing;
        return entry;
    }
    if (fs.isSymlink(path)) {
        QString destination;
        try {
            destination = fs.getDestinationFileFromSymlink(path);
        } catch (const std::exception&) {
            entry.kind = Entry::Kind::brokenLink;
            return entry;
        }
        // A relative destination is read from the link's own folder, not the program's.
        if (QDir::isRelativePath(destination) && !destination.startsWith(QLatin1Char('~')))
            destination = QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + destination);
        entry.kind = Entry::Kind::site;
        entry.absolutePath = destination;
        entry.aliasPath = path;
        return entry;
    }
    if (fs.isDirectory(path)) {
        entry.kind = Entry::Kind::site;
        entry.absolutePath = path;
        return entry;
    }
    entry.kind = Entry::Kind::other;
    return entry;
}

std::shared_ptr<ValetSite> ValetDomainScanner::siteFrom(const Entry& entry, const QString& tld)
{
    switch (entry.kind) {
    case Entry::Kind::missing:
        Log::warn(QStringLiteral("Could not parse the site: ") + entry.path + QStringLiteral(", skipping"));
        return nullptr;
    case Entry::Kind::brokenLink:
        Log::warn(QStringLiteral("Could not resolve the symlink for: ") + entry.path +
                  QStringLiteral(", failing ValetSite init."));
        return nullptr;
    case Entry::Kind::other:
        return nullptr;
    case Entry::Kind::site:
        break;
    }
    auto site = std::make_shared<ValetSite>(container, entry.name, entry.absolutePath, tld, entry.aliasPath);
    if (entry.snapshot)
        site->apply(*entry.snapshot);
    return site;
}

QCoro::Task<std::shared_ptr<ValetSite>> ValetDomainScanner::resolveSite(QString path)
{
    if (!container->valet || !container->valet->config)
        co_return std::shared_ptr<ValetSite>();
    const QString tld = container->valet->config->tld;
    auto work = [c = container, path] { return examine(c, path); };
    const Entry entry = co_await runBlocking(std::move(work));
    std::shared_ptr<ValetSite> site = siteFrom(entry, tld);
    if (site)
        co_await site->loadFileDetails();
    co_return site;
}

QCoro::Task<QList<std::shared_ptr<ValetProxy>>> ValetDomainScanner::resolveProxies(QString directoryPath)
{
    struct Found
    {
        QString domain;
        QString tld;
        QString target;
        ValetProxy::CertificateState certificate;
    };
    using Files = std::optional<QList<Found>>;
    // The listing, the files and the certificates are read in one pass off the main thread.
    auto list = [c = container, directoryPath]() -> std::optional<QStringList> {
        try {
            return c->filesystem->getShallowContentsOfDirectory(directoryPath);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto read = [c = container, directoryPath](const std::optional<QStringList>& names) -> Files {
        if (!names)
            return std::nullopt;
        QList<Found> found;
        for (const QString& name : *names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = directoryPath + QLatin1Char('/') + name;
            QString contents;
            try {
                contents = c->filesystem->getStringFromFile(path);
            } catch (const std::exception&) {
                Log::err(QStringLiteral("Could not read the nginx configuration file at: `") + path +
                         QLatin1Char('`'));
                continue;
            }
            NginxConfigurationFile file(path, contents);
            if (!file.proxy())
                continue;
            found.append({file.domain, file.tld, *file.proxy(),
                          ValetSite::certificateState(c, file.domain, file.tld)});
        }
        return found;
    };
    const Files files = co_await listAndRead(container, std::move(list), std::move(read));
    QList<std::shared_ptr<ValetProxy>> proxies;
    if (!files) {
        Log::err(QStringLiteral("Could not read Nginx directory at ") + directoryPath + QLatin1Char('.'));
        co_return proxies;
    }
    const QStringList favorites = ValetFavorites::items();
    for (const Found& found : *files) {
        auto proxy = std::make_shared<ValetProxy>(found.domain, found.tld, found.target, container);
        proxy->favorited = favorites.contains(proxy->listIdentifier());
        proxy->checkCertificateExpiry(found.certificate);
        proxies.append(std::move(proxy));
    }
    co_return proxies;
}
