/*
 * Runs `brew info --json` for the php formula and stores the first package it can parse on the
 * PhpEnvironments. The output is cut to begin at the line that opens the array, and the exit
 * status matters only when no package came out of it. A load therefore ends as loaded, as failed
 * with a reason, or with neither when Homebrew succeeded but its output could not be read.
 */
#include "homebrew/PhpFormulaPackage.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "php/formula/HomebrewPackage.h"
#include "php/installations/PhpEnvironments.h"

QCoro::Task<PhpFormulaPackageLoad> loadPhpFormulaPackage(PhpEnvironments* envs, Seconds timeout)
{
    const bool useTap = BrewDiagnostics::of(envs->container).installedTaps().contains(QStringLiteral("mirelkin/php"));
    const QString formula = useTap ? QStringLiteral("mirelkin/php/php") : QStringLiteral("php");
    const QString line = shellQuote(envs->container->paths->brew()) + QStringLiteral(" info ") + shellQuote(formula) +
                         QStringLiteral(" --json");
    PhpFormulaPackageLoad result;
    ShellRun run;
    try {
        run = co_await envs->container->shell->attach(line, ShellOutputHandler(), timeout);
    } catch (const ShellError&) {
        result.failure = QStringLiteral("`%1` did not answer within %2 s.").arg(line).arg(timeout.count());
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("`%1` could not be run: %2").arg(line, QString::fromUtf8(e.what()));
    }
    // Only the catch blocks above have set a reason so far, so a non-empty one means that run
    // holds no result.
    if (!result.failure.isEmpty()) {
        Log::err(QStringLiteral("Could not determine PHP version: ") + result.failure);
        co_return result;
    }
    const ShellOutput& output = run.output;

    // Homebrew may print warnings before the JSON; it starts at the first line that opens an array.
    const QStringList lines = output.out.split(QLatin1Char('\n'));
    // Stays -1 when no line opens an array; the text to parse is then empty and yields no package.
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only spaces and tabs are skipped in front of the bracket.
        const QString& line = lines[i];
        // A line such as "  [{" counts, while "Warning: [x]" does not, because its bracket is not
        // the first character after the blanks.
        qsizetype first = 0;
        while (first < line.size() && (line[first] == QLatin1Char(' ') || line[first] == QLatin1Char('\t')))
            ++first;
        if (line.mid(first).startsWith(QLatin1Char('['))) {
            start = i;
            break;
        }
    }
    const QString json = start < 0 ? QString() : lines.mid(start).join(QLatin1Char('\n'));

    // The package is taken after the try: g++ 12 mishandles a co_return inside one.
    std::optional<HomebrewPackage> package;
    // A parse error only leaves the package empty; the exit status below then decides what is
    // reported.
    try {
        const QList<HomebrewPackage> packages = HomebrewPackage::listFromJson(json.toUtf8());
        if (!packages.isEmpty())
            package = packages.first();
    } catch (const std::exception&) {
    }
    // A readable package counts as success even when Homebrew ended with a non-zero status.
    if (package) {
        envs->setHomebrewPackage(std::move(package));
        result.loaded = true;
        co_return result;
    }
    if (run.process.exitCode != 0 || run.process.terminatedBySignal) {
        // A Homebrew that failed has printed why; that is what the user needs, not that its JSON is broken.
        QString err = run.output.err.trimmed();
        // Long error output is cut for display: 700 characters become the first 600 and an
        // ellipsis.
        if (err.size() > 600)
            err = err.left(600) + QStringLiteral("…");
        result.failure = run.process.terminatedBySignal
                             ? QStringLiteral("`%1` was ended by a signal").arg(line)
                             : QStringLiteral("`%1` ended with exit status %2").arg(line).arg(run.process.exitCode);
        result.failure += err.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + err;
        Log::err(QStringLiteral("Could not determine PHP version: ") + result.failure);
        co_return result;
    }
    // The failure text stays empty here, which tells the caller that Homebrew answered but not
    // with usable JSON.
    Log::err(QStringLiteral("Could not determine PHP version due to malformed output."));
    co_return result;
}
