/*
 * Turns the watched formulae into service entries by running brew commands and decoding their
 * JSON. reloadServicesData renews the registry's formulae, lists what is installed, and starts one
 * collect for root and one for the user, both appending to a shared list. The parsing helpers
 * decide whether brew's text is good enough to name formulae singly; if not, queryServices asks
 * for --all. Commands are given what remains of a common deadline, and an empty first pass is
 * followed by one more.
 */
#include "homebrew/ValetServicesDataManager.h"

#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/TextReading.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/ServicesRegistry.h"
#include "valet/Valet.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {

// A letter or digit, then letters, digits and "_.-", and also "@+" when `atAndPlus` holds.
bool isNamePiece(QStringView text, bool atAndPlus)
{
    // The empty check has to come first, because front() needs at least one character.
    if (text.isEmpty() || !TextReading::isAsciiLetterOrDigit(text.front()))
        return false;
    for (QChar c : text.sliced(1))
        if (!TextReading::isAsciiLetterOrDigit(c) && c != u'_' && c != u'.' && c != u'-' &&
            !(atAndPlus && (c == u'@' || c == u'+')))
            return false;
    return true;
}

// A formula's name, as "^name$" reads it: one final line feed may follow.
bool isFormulaLine(QStringView text)
{
    return isNamePiece(TextReading::beforeFinalLineFeed(text), true);
}

// A formula's name or "user/tap/name", the user and the tap without "@+", as "^...$" reads it: one
// final line feed may follow.
bool isFullName(QStringView text)
{
    const QStringView name = TextReading::beforeFinalLineFeed(text);
    const qsizetype userEnd = name.indexOf(u'/');
    if (userEnd < 0)
        return isNamePiece(name, true);
    // One slash is not enough: "a/b" has no tapEnd and is refused. With three, as in "a/b/c/d",
    // the last piece is "c/d", and its slash fails isNamePiece.
    const qsizetype tapEnd = name.indexOf(u'/', userEnd + 1);
    return tapEnd >= 0 && isNamePiece(name.first(userEnd), false) &&
           isNamePiece(name.sliced(userEnd + 1, tapEnd - userEnd - 1), false) &&
           isNamePiece(name.sliced(tapEnd + 1), true);
}

// The words between runs of ASCII white space (space, \t, \n, \v, \f, \r; not U+00A0 and the
// like). A text that is not valid UTF-16 stays one word.
QStringList words(const QString& text)
{
    if (!text.isValidUtf16())
        return {text};
    QStringList found;
    qsizetype start = -1;
    // Runs one step past the end and treats that position as blank, so the last word is stored
    // too. For "ab c", "ab" is stored at i = 2 and "c" at i = 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || TextReading::isAsciiWhiteSpace(text[i]);
        if (blank && start >= 0) {
            found << text.sliced(start, i - start);
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return found;
}

Seconds monotonicTime()
{
    // Started on the first call, so only differences between two readings mean anything.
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
        // Keeps undecodable output apart from a valid but empty list, since the caller retries or
        // logs only for the former.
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
        if (!isFormulaLine(line))
            return std::nullopt;
    return lines;
}

// Blank output gives an empty list rather than nullopt; queryServices then finds that it differs
// from the wanted names and stays with --all.
std::optional<QStringList> ValetServicesDataManager::fullNameList(const QString& out)
{
    const QStringList names = words(out);
    for (const QString& name : names)
        if (!isFullName(name))
            return std::nullopt;
    return names;
}

QCoro::Task<QList<HomebrewService>> ValetServicesDataManager::reloadServicesData(bool isRetry)
{
    registry->formulae = registry->getFormulaeForQuery(AutoDetectableServices::of(container).foundServices);
    // A copy, so both queries work on the same formulae even if the registry's list is replaced
    // while they are suspended.
    const QList<HomebrewFormula> formulae = registry->formulae;

    // The registry has been renewed by this point, but homebrewServices keeps the entries of the
    // previous reload.
    if (!container->valet || !container->valet->installed()) {
        Log::info(QStringLiteral("Not reloading services because running in Standalone Mode."));
        co_return QList<HomebrewService>{};
    }

    // Taken before the listing, so its time counts: a listing of 3 seconds leaves 7 of the 10 for
    // the queries.
    const Seconds start = uptime();
    const ShellOutput listing = co_await container->shell->pipe(brew() + QStringLiteral(" list --formula"), budget);
    const std::optional<QStringList> installed = installedList(listing.out, listing.err);
    const Seconds deadline = start + budget;

    auto combined = std::make_shared<QList<HomebrewService>>();
    // Both start at once; each appends its entries when it ends.
    QCoro::Task<> root = collect(true, formulae, installed, deadline, combined);
    // A QCoro task runs as soon as it is created, so this query is under way before root is
    // awaited. The order of the combined entries depends on which query ends first.
    QCoro::Task<> user = collect(false, formulae, installed, deadline, combined);
    co_await std::move(root);
    co_await std::move(user);

    // Stored even when empty, so a failed pass replaces older entries; a retry then stores its own
    // result.
    homebrewServices = *combined;
    if (!combined->isEmpty() || isRetry)
        co_return *combined;

    Log::warn(QStringLiteral("Failed to retrieve any Homebrew services data. Retrying once in 2 seconds..."));
    co_await pause(retryDelay);
    // The true flag ends the recursion after this pass, which renews the formulae and measures a
    // fresh budget from its own start.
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
    // With no formula of this elevation there is nothing to ask, so no command is run for it.
    if (candidates.isEmpty() || uptime() >= deadline)
        co_return QList<HomebrewService>{};

    // Stays in force when the installed list is absent or the full names cannot be matched to it.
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
        // Sorted so that it can be compared with shortNames, which is sorted as well.
        std::sort(wanted.begin(), wanted.end());
        // The listing is usable and shows none of the candidates, so this is a real "none" and
        // needs no --all query.
        if (wanted.isEmpty())
            co_return QList<HomebrewService>{};

        const ShellOutput full = co_await container->shell->pipe(
            brew() + QStringLiteral(" list --formula --full-name ") + shellQuoteAll(wanted), deadline - uptime());
        const std::optional<QStringList> fullNames = fullNameList(full.out);
        if (fullNames && full.err.isEmpty()) {
            QStringList shortNames;
            for (const QString& fullName : *fullNames) {
                const QStringList pieces = fullName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                if (!pieces.isEmpty())
                    shortNames << pieces.last();
            }
            std::sort(shortNames.begin(), shortNames.end());
            // Equality means brew resolved exactly the wanted formulae, with none lost or added.
            // Only then are the full names, which tell taps apart, used as the target.
            if (shortNames == wanted)
                target = shellQuoteAll(*fullNames);
        }
    }

    // Checked again because the full-name listing may have used up the time, and the next timeout
    // must not be zero or negative.
    if (uptime() >= deadline)
        co_return QList<HomebrewService>{};

    // -n: a query never waits on a password prompt.
    const QString sudo = elevated ? QStringLiteral("sudo -n ") : QString();
    const QString failure =
        elevated ? QStringLiteral("Failed to decode root services JSON.") : QStringLiteral("Failed to decode user services JSON.");
    const ShellOutput info = co_await container->shell->pipe(
        sudo + brew() + QStringLiteral(" services info ") + target + QStringLiteral(" --json"), deadline - uptime());
    std::optional<QList<HomebrewService>> entries = decode(info.out);

    // --all has no wider query to fall back on, so only undecodable output fails it; text on
    // standard error is tolerated.
    if (target == QLatin1String("--all")) {
        if (!entries) {
            Log::err(failure);
            co_return QList<HomebrewService>{};
        }
    } else if (!entries || !info.err.isEmpty()) {
        // A targeted query also fails on any error text, even if its JSON decodes, as it may then
        // cover only some of the formulae. Without time left, it ends with no entries instead of
        // retrying.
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

    // --all also reports services nobody watches, so each candidate picks its own match. One
    // without a match adds nothing, and the result follows the order of the candidates.
    QList<HomebrewService> picked;
    for (const HomebrewFormula& c : candidates)
        if (auto entry = c.matchingServices(*entries))
            picked << *entry;
    co_return picked;
}
