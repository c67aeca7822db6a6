#include "homebrew/PhpFormulaPackage.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "php/formula/HomebrewPackage.h"
#include "php/installations/PhpEnvironments.h"

QCoro::Task<> loadPhpFormulaPackage(PhpEnvironments* envs)
{
    const bool useTap = BrewDiagnostics::of(envs->container).installedTaps().contains(QStringLiteral("mirelkin/php"));
    const QString formula = useTap ? QStringLiteral("mirelkin/php/php") : QStringLiteral("php");
    const QString line = shellQuote(envs->container->paths->brew()) + QStringLiteral(" info ") + shellQuote(formula) +
                         QStringLiteral(" --json");
    const ShellOutput output = co_await envs->container->shell->pipe(line);

    // Homebrew may print warnings before the JSON; it starts at the first line that opens an array.
    const QStringList lines = output.out.split(QLatin1Char('\n'));
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only spaces and tabs are skipped in front of the bracket.
        const QString& line = lines[i];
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
    try {
        const QList<HomebrewPackage> packages = HomebrewPackage::listFromJson(json.toUtf8());
        if (!packages.isEmpty())
            package = packages.first();
    } catch (const std::exception&) {
    }
    if (package) {
        envs->setHomebrewPackage(std::move(package));
        co_return;
    }
    Log::err(QStringLiteral("Could not determine PHP version due to malformed output."));
}
