/*
 * Each Valet operation checks its texts, builds a shell line, awaits it and then reads the outcome
 * back, because what the shell returned is not looked at. Adding or removing links and proxies is
 * judged by an entry in Valet's Sites or Nginx folder, a toggle by the certificate state, and
 * isolation by the version the site reports after reloading. Sites, proxies and texts are taken by
 * value, so they stay alive in the coroutine across each await. One mutex guards both the shared
 * instance and the installed nginx restart.
 */
#include "valet/ValetInteractor.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "valet/Valet.h"
#include "valet/ValetNames.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDateTime>
#include <mutex>

namespace {

std::mutex sharedLock;
std::shared_ptr<ValetInteractor> sharedInstance;
ValetInteractor::NginxRestart nginxRestart;

// Lines that ask for root fail at once instead of waiting for a password nobody can type, and
// every Valet run ends within this time.
constexpr Seconds commandTimeout = 180s;

void requireDomain(const QString& name)
{
    if (!ValetNames::isDomainName(name))
        throw ValetInteractionError(QString(),
                                    QStringLiteral("\"%1\" is not a valid domain name.").arg(name));
}

// Something is at the path below the home folder, a dangling link included.
bool exists(Container* container, const QString& relative)
{
    // Nothing is put between the two parts, so the callers pass `relative` with its leading slash.
    const QString path = container->paths->homePath() + relative;
    return container->filesystem->anyExists(path) || container->filesystem->isSymlink(path);
}

// A site's name comes from the user's own folder: it may hold "_" as Valet allows; it still goes
// into every line as one quoted word.
void requireSite(const QString& name)
{
    if (!ValetNames::isSiteName(name))
        throw ValetInteractionError(QString(), QStringLiteral("\"%1\" is not a valid site name.").arg(name));
}

} // namespace

// The base is initialised before `command`, so the message reads `c` before it is moved away. An
// empty reason means the line ran without effect and is quoted in the message; a refusal brings
// its own reason and an empty command.
ValetInteractionError::ValetInteractionError(QString c, const QString& reason)
    : KarstwellError(reason.isEmpty() ? QStringLiteral("The command had no effect: ") + c : reason),
      command(std::move(c))
{
}

ValetInteractor::ValetInteractor(Container* c) : container(c) {}

// The container counts only when the instance is made; later calls get the existing instance
// whatever they pass.
ValetInteractor& ValetInteractor::shared(Container* container)
{
    std::scoped_lock guard(sharedLock);
    if (!sharedInstance)
        sharedInstance = std::make_shared<ValetInteractor>(container);
    return *sharedInstance;
}

void ValetInteractor::setShared(std::shared_ptr<ValetInteractor> interactor)
{
    std::scoped_lock guard(sharedLock);
    sharedInstance = std::move(interactor);
}

void ValetInteractor::setNginxRestart(NginxRestart restart)
{
    std::scoped_lock guard(sharedLock);
    nginxRestart = std::move(restart);
}

QString ValetInteractor::valet() const
{
    return shellQuote(container->paths->binPath() + QStringLiteral("/valet"));
}

// Falls back to "test" while no Valet or no configuration is loaded. proxy() needs it to name the
// nginx file it looks for.
QString ValetInteractor::tld() const
{
    return container->valet && container->valet->config ? container->valet->config->tld
                                                        : QStringLiteral("test");
}

QCoro::Task<> ValetInteractor::restartNginx()
{
    // The hook is copied out so that the mutex is not held across the await, where setNginxRestart
    // or shared() would block on it. The copy also keeps the callable and its captures alive until
    // the awaited task ends, even if another hook is installed meanwhile.
    NginxRestart restart;
    {
        std::scoped_lock guard(sharedLock);
        restart = nginxRestart;
    }
    if (restart) {
        co_await restart(container);
        co_return;
    }
    const QString line = QStringLiteral("sudo -n ") + shellQuote(container->paths->brew()) +
                         QStringLiteral(" services restart nginx");
    co_await container->shell->pipe(line, commandTimeout);
}

QCoro::Task<> ValetInteractor::link(QString folder, QString name)
{
    // A new link has to pass the stricter domain check: "my_app" is refused here, although an
    // existing site may carry that name.
    requireDomain(name);
    // The "&&" after `cd` matters: Valet links the current folder, so without it a failed `cd`
    // would link whatever folder the shell started in.
    const QString line = QStringLiteral("cd ") + shellQuote(folder) + QStringLiteral(" && ") + valet() +
                         QStringLiteral(" link ") + shellQuote(name) + QStringLiteral(" && valet links");
    co_await container->shell->pipe(line, commandTimeout);
    // Valet links a folder by placing a link of that name in its Sites folder.
    if (!exists(container, QStringLiteral("/.config/valet/Sites/") + name))
        throw ValetInteractionError(line);
}

QCoro::Task<> ValetInteractor::unlink(std::shared_ptr<ValetSite> site)
{
    requireSite(site->name);
    const QString line = QStringLiteral("valet unlink ") + shellQuote(site->name);
    co_await container->shell->pipe(line, commandTimeout);
    // The reverse of the check in link(): success means that nothing is left at the path, not even
    // a dangling link.
    if (exists(container, QStringLiteral("/.config/valet/Sites/") + site->name))
        throw ValetInteractionError(line);
}

QCoro::Task<> ValetInteractor::proxy(QString domain, QString target, bool secure)
{
    requireDomain(domain);
    if (!ValetNames::isProxyTarget(target))
        throw ValetInteractionError(
            QString(), QStringLiteral("\"%1\" is not a valid http or https address.").arg(target));
    const QString line = valet() + QStringLiteral(" proxy ") + shellQuote(domain) + QLatin1Char(' ') +
                         shellQuote(target) + (secure ? QStringLiteral(" --secure") : QString());
    co_await container->shell->pipe(line, commandTimeout);
    co_await restartNginx();
    // For the domain "api" and the top-level domain "test" this looks for
    // "/.config/valet/Nginx/api.test" below the home folder. The restart comes before this check,
    // so it is also requested when the check then throws.
    if (!exists(container, QStringLiteral("/.config/valet/Nginx/") + domain + QLatin1Char('.') + tld()))
        throw ValetInteractionError(line);
}

QCoro::Task<> ValetInteractor::remove(std::shared_ptr<ValetProxy> proxy)
{
    requireDomain(proxy->domain);
    const QString line = QStringLiteral("valet unproxy ") + shellQuote(proxy->domain);
    co_await container->shell->pipe(line, commandTimeout);
    // The file is looked up under the top-level domain the proxy itself carries, not under the
    // configured one that proxy() uses.
    if (exists(container,
               QStringLiteral("/.config/valet/Nginx/") + proxy->domain + QLatin1Char('.') + proxy->tld))
        throw ValetInteractionError(line);
}

QCoro::Task<> ValetInteractor::toggleSecure(std::shared_ptr<ValetSite> site)
{
    requireSite(site->name);
    // An unknown state counts as not secured, so such a site gets "secure". The same default is
    // used in the comparison at the end, which keeps the two values comparable.
    const bool before = site->secured.value_or(false);
    const QString verb = before ? QStringLiteral("unsecure") : QStringLiteral("secure");
    // With this feature the line names the site. Without it the command gets no name and acts on
    // the current folder, hence the `cd` into the site's path.
    const bool namesSite =
        container->valet && container->valet->features.contains(Valet::FeatureFlag::isolatedSites);
    const QString line =
        namesSite ? QStringLiteral("sudo -n ") + valet() + QLatin1Char(' ') + verb + QLatin1Char(' ') +
                        shellQuote(site->name) + QStringLiteral(" && exit")
                  : QStringLiteral("cd ") + shellQuote(site->absolutePath) + QStringLiteral(" && sudo -n ") +
                        valet() + QLatin1Char(' ') + verb + QStringLiteral(" && exit");
    co_await container->shell->pipe(line, commandTimeout);
    // The work holds copies instead of the site, and the state it returns is put on the site only
    // after the await.
    auto work = [c = container, n = site->name, t = site->tld] {
        return ValetSite::certificateState(c, n, t);
    };
    const ValetSite::CertificateState state = co_await runBlocking(std::move(work));
    site->updateCertificateExpiry(state);
    if (site->secured.value_or(false) == before)
        throw ValetInteractionError(line);
}

// Security is changed by removing the proxy and creating it again, with or without "--secure". The
// target is therefore checked as well as the domain, before the removal, since the second line
// cannot be built without it.
QCoro::Task<> ValetInteractor::toggleSecure(std::shared_ptr<ValetProxy> proxy)
{
    requireDomain(proxy->domain);
    if (!ValetNames::isProxyTarget(proxy->target))
        throw ValetInteractionError(
            QString(), QStringLiteral("\"%1\" is not a valid http or https address.").arg(proxy->target));
    const bool before = proxy->secured;
    const QString unproxy = valet() + QStringLiteral(" unproxy ") + shellQuote(proxy->domain);
    const QString again = valet() + QStringLiteral(" proxy ") + shellQuote(proxy->domain) + QLatin1Char(' ') +
                          shellQuote(proxy->target);
    // A secured proxy gets `unproxy` and then a plain `proxy`; an unsecured one gets `unproxy` and
    // then `proxy` with "--secure". Each line is a separate shell call with its own time limit.
    const QStringList lines = {unproxy, before ? again : again + QStringLiteral(" --secure")};
    for (const QString& line : lines)
        co_await container->shell->pipe(line, commandTimeout);
    co_await proxy->refreshCertificateExpiry();
    if (proxy->secured == before) {
        // The proxy was removed first: when it did not come back, put it back as it was.
        if (!exists(container, QStringLiteral("/.config/valet/Nginx/") + proxy->domain + QLatin1Char('.') +
                                   proxy->tld)) {
            // The options are the opposite of those just tried: a proxy that was secured gets
            // "--secure" back. The refresh afterwards brings the object in line with what is now
            // on disk.
            const QString restore = before ? again + QStringLiteral(" --secure") : again;
            co_await container->shell->pipe(restore, commandTimeout);
            co_await proxy->refreshCertificateExpiry();
        }
        // Thrown even when the restore worked, because the requested change still did not happen.
        throw ValetInteractionError(lines.join(QStringLiteral(" && ")));
    }
    co_await restartNginx();
}

QCoro::Task<> ValetInteractor::isolate(std::shared_ptr<ValetSite> site, QString version)
{
    requireSite(site->name);
    if (!ValetNames::isMajorMinor(version))
        throw ValetInteractionError(QString(),
                                    QStringLiteral("\"%1\" is not a PHP version such as 8.2.").arg(version));
    const QString line = QStringLiteral("sudo -n ") + valet() + QStringLiteral(" isolate ") +
                         shellQuote(QStringLiteral("php@") + version) + QStringLiteral(" --site ") +
                         shellQuote(site->name);
    co_await container->shell->pipe(line, commandTimeout);
    co_await site->loadFileDetails();
    // Has to follow the reload, or it would compare the version from before the command. A site
    // without an isolated version differs from any text, so that case throws too.
    if (site->isolatedVersion != version)
        throw ValetInteractionError(line);
}

QCoro::Task<> ValetInteractor::unisolate(std::shared_ptr<ValetSite> site)
{
    requireSite(site->name);
    const QString line =
        QStringLiteral("sudo -n ") + valet() + QStringLiteral(" unisolate --site ") + shellQuote(site->name);
    co_await container->shell->pipe(line, commandTimeout);
    co_await site->loadFileDetails();
    // Any version still present after the reload counts as failure, whichever it is.
    if (site->isolatedVersion)
        throw ValetInteractionError(line);
}
