/*
 * Asks Homebrew for its version and supplies the fixed table from PHP versions to formula names.
 * determineVersion() runs the command through the container's shell, extracts a version text,
 * parses it and leaves the outcome in version, which stays absent until then.
 */
#include "homebrew/Brew.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewPhpFormula.h"
#include "core/versions/VersionExtractor.h"

Brew::Brew(Container* container) : container(container), formulae(std::make_shared<BrewFormulaeObservable>()) {}

Brew::~Brew() = default;

Brew& Brew::of(Container* container)
{
    if (!container->brew)
        container->brew = std::make_shared<Brew>(container);
    return *container->brew;
}

QCoro::Task<> Brew::determineVersion()
{
    const QString line = shellQuote(container->paths->brew()) + QStringLiteral(" --version");
    const ShellOutput output = co_await container->shell->pipe(line, versionTimeout);
    std::optional<VersionNumber> parsed;
    if (const auto text = VersionExtractor::from(output.out))
        parsed = VersionNumber::parse(*text, VersionNumber::MatchType::versionOnly);
    // Assigned before the check, so a failed attempt also clears a version found earlier.
    version = parsed;
    if (!parsed) {
        Log::warn(QStringLiteral("The Homebrew version could not be determined."));
        co_return;
    }
    Log::info(QStringLiteral("The user has Homebrew ") + parsed->text() + QStringLiteral(" installed."));
    // Only the major number counts: 3.6.2 logs the warning, 4.0.0 does not.
    if (parsed->major <= 3)
        Log::warn(QStringLiteral("Managing PHP versions is only officially supported with Homebrew 4 or newer!"));
}

const QMap<QString, QString>& Brew::phpVersionFormulae()
{
    static const QMap<QString, QString> table = [] {
        QMap<QString, QString> t;
        for (const char* v : {"8.6", "8.5", "8.4", "8.3", "8.2", "8.1", "8.0", "7.4", "7.3", "7.2", "7.1", "7.0", "5.6"})
            t.insert(QLatin1String(v), QStringLiteral("mirelkin/php/php@") + QLatin1String(v));
        return t;
    }();
    return table;
}
