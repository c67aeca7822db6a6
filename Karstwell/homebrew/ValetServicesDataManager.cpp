#include "homebrew/ValetServicesDataManager.h"

#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/ServicesRegistry.h"
#include "valet/Valet.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QRegularExpression& formulaLine()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9@+_.-]*$"));
    return pattern;
}

const QRegularExpression& fullNameToken()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:[a-zA-Z0-9][a-zA-Z0-9_.-]*/[a-zA-Z0-9][a-zA-Z0-9_.-]*/)?[a-zA-Z0-9][a-zA-Z0-9@+_.-]*$"));
    return pattern;
}

Seconds monotonicTime()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Seconds(clock.nsecsElapsed() / 1e9);
}

QCoro::Task<> realPause(Seconds span)
{
    co_await delay(span);
}

std::optional<QList<HomebrewService>> decode(const QString& out)
{
    try {
        return HomebrewService::listFromJson(out.toUtf8());
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

} // namespace

ValetServicesDataManager::ValetServicesDataManager(Container* container, std::shared_ptr<ServicesRegistry> registry)
    : container(container), registry(std::move(registry)), uptime(monotonicTime), pause(realPause)
{
}

QString ValetServicesDataManager::brew() const
{
    return shellQuote(container->paths->brew());
}

std::optional<QStringList> ValetServicesDataManager::installedList(const QString& out, const QString& err)
{
    if (!err.isEmpty())
        return std::nullopt;
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    for (const QString& line : lines)
        if (!formulaLine().match(line).hasMatch())
            return std::nullopt;
    return lines;
}

QCoro::Task<QList<HomebrewService>> ValetServicesDataManager::reloadServicesData(bool isRetry)
{
    registry->formulae = registry->getFormulaeForQuery(AutoDetectableServices::of(container).foundServices);
    const QList<HomebrewFormula> formulae = registry->formulae;

    if (!container->valet || !container->valet->installed()) {
        Log::info(QStringLiteral("Not reloading services because running in Standalone Mode."));
        co_return QList<HomebrewService>{};
    }

    const Seconds start = uptime();
    const ShellOutput listing = co_await container->shell->pipe(brew() + QStringLiteral(" list --formula"), budget);
    const std::optional<QStringList> installed = installedList(listing.out, listing.err);
    const Seconds deadline = start + budget;

    auto combined = std::make_shared<QList<HomebrewService>>();
    // Both start at once; each appends its entries when it ends.
    QCoro::Task<> root = collect(true, formulae, installed, deadline, combined);
    QCoro::Task<> user = collect(false, formulae, installed, deadline, combined);
    co_await std::move(root);
    co_await std::move(user);

    homebrewServices = *combined;
    if (!combined->isEmpty() || isRetry)
        co_return *combined;

    Log::warn(QStringLiteral("Failed to retrieve any Homebrew services data. Retrying once in 2 seconds..."));
    co_await pause(retryDelay);
    co_return co_await reloadServicesData(true);
}

QCoro::Task<> ValetServicesDataManager::collect(bool elevated, QList<HomebrewFormula> formulae,
                                                std::optional<QStringList> installed, Seconds deadline,
                                                std::shared_ptr<QList<HomebrewService>> into)
{
    const QList<HomebrewService> entries = co_await queryServices(elevated, formulae, installed, deadline);
    into->append(entries);
}

QCoro::Task<QList<HomebrewService>> ValetServicesDataManager::queryServices(bool elevated,
                                                                            QList<HomebrewFormula> formulae,
                                                                            std::optional<QStringList> installed,
                                                                            Seconds deadline)
{
    QList<HomebrewFormula> candidates;
    for (const HomebrewFormula& f : formulae)
        if (f.elevated == elevated)
            candidates << f;
    if (candidates.isEmpty() || uptime() >= deadline)
        co_return QList<HomebrewService>{};

    QString target = QStringLiteral("--all");
    if (installed) {
        QStringList wanted;
        for (const QString& name : *installed) {
            for (const HomebrewFormula& c : candidates) {
                if (name == c.name || (c.servicePrefix && name.startsWith(*c.servicePrefix))) {
                    if (!wanted.contains(name))
                        wanted << name;
                    break;
                }
            }
        }
        std::sort(wanted.begin(), wanted.end());
        if (wanted.isEmpty())
            co_return QList<HomebrewService>{};

        const ShellOutput full = co_await container->shell->pipe(
            brew() + QStringLiteral(" list --formula --full-name ") + shellQuoteAll(wanted), deadline - uptime());
        const QStringList tokens = full.out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QStringList shortNames;
        bool plain = true;
        for (const QString& token : tokens) {
            const QStringList pieces = token.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                shortNames << pieces.last();
            plain = plain && fullNameToken().match(token).hasMatch();
        }
        std::sort(shortNames.begin(), shortNames.end());
        if (full.err.isEmpty() && shortNames == wanted && plain)
            target = shellQuoteAll(tokens);
    }

    if (uptime() >= deadline)
        co_return QList<HomebrewService>{};

    // -n: a query never waits on a password prompt.
    const QString sudo = elevated ? QStringLiteral("sudo -n ") : QString();
    const QString failure =
        elevated ? QStringLiteral("Failed to decode root services JSON.") : QStringLiteral("Failed to decode user services JSON.");
    const ShellOutput info = co_await container->shell->pipe(
        sudo + brew() + QStringLiteral(" services info ") + target + QStringLiteral(" --json"), deadline - uptime());
    std::optional<QList<HomebrewService>> entries = decode(info.out);

    if (target == QLatin1String("--all")) {
        if (!entries) {
            Log::err(failure);
            co_return QList<HomebrewService>{};
        }
    } else if (!entries || !info.err.isEmpty()) {
        if (uptime() >= deadline)
            co_return QList<HomebrewService>{};
        Log::warn(QStringLiteral("Targeted Homebrew services query failed; retrying with --all."));
        const ShellOutput all = co_await container->shell->pipe(
            sudo + brew() + QStringLiteral(" services info --all --json"), deadline - uptime());
        entries = decode(all.out);
        if (!entries) {
            Log::err(failure);
            co_return QList<HomebrewService>{};
        }
    }

    QList<HomebrewService> picked;
    for (const HomebrewFormula& c : candidates)
        if (auto entry = c.matchingServices(*entries))
            picked << *entry;
    co_return picked;
}
