/*
 * Describes the extension formulae of a tap and how they relate to each other and to the loaded
 * PHP extensions. BrewTapFormulae::from moves the disk work of read off the calling thread; read
 * turns file names into BrewPhpExtension values and fills in install state and dependencies. The
 * relation methods then work on those stored fields, so they reflect the moment of reading, while
 * hasAlternativeInstall also consults the shared program state.
 */
#include "homebrew/BrewPhpExtension.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// The trailing slash lets this text be put straight before a formulaName() and be removed without
// leaving a slash behind.
const QString extensionTap = QStringLiteral("mirelkin/extensions/");
}

bool BrewPhpExtension::isInstalledFormula(Container* container, const QString& formulaPath)
{
    return container->filesystem->fileExists(container->paths->optPath() + QLatin1Char('/') + formulaPath +
                                             QStringLiteral("/INSTALL_RECEIPT.json"));
}

QStringList BrewPhpExtension::dependenciesFromFormulaFile(Container* container, const QString& formulaFile)
{
    QString text;
    try {
        text = container->filesystem->getStringFromFile(formulaFile);
    } catch (const std::exception&) {
        return {};
    }
    // The first quoted word after depends_on; whatever follows it on the line is not part of it.
    static const QRegularExpression pattern(QStringLiteral("depends_on \"([^\"\\n]+)\""));
    QStringList result;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        result << it.next().captured(1);
    return result;
}

QStringList BrewPhpExtension::extensionDependencies() const
{
    const QString suffix = QLatin1Char('@') + phpVersion;
    QStringList result;
    for (const QString& dependency : dependencies)
        if (dependency.contains(extensionTap) && dependency.contains(suffix))
            result << QString(dependency).remove(extensionTap).remove(suffix);
    return result;
}

bool BrewPhpExtension::hasAlternativeInstall() const
{
    auto container = ProgramState::shared().container;
    if (!container || !container->phpEnvs)
        return false;
    const auto& cached = container->phpEnvs->cachedPhpInstallations();
    const auto it = cached.constFind(phpVersion);
    if (it == cached.constEnd() || !*it)
        return false;
    for (const auto& extension : (*it)->extensions())
        if (extension->name == name)
            return !isInstalled;
    return false;
}

std::optional<BrewPhpExtension> BrewPhpExtension::firstInstalledDependent(const QList<BrewPhpExtension>& extensions) const
{
    const QString formula = extensionTap + formulaName();
    for (const BrewPhpExtension& e : extensions)
        if (e.isInstalled && e.dependencies.contains(formula))
            return e;
    return std::nullopt;
}

QMap<QString, QList<BrewPhpExtension>> BrewTapFormulae::read(Container* container, const QString& tap)
{
    const QString folder = container->paths->tapPath() + QLatin1Char('/') + tap + QStringLiteral("/Formula");
    QStringList entries;
    try {
        entries = container->filesystem->getShallowContentsOfDirectory(folder);
    } catch (const std::exception&) {
        return {};
    }
    // The whole file name, ASCII only: these names go into Homebrew command lines.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9_+-]+)@([0-9]+\\.[0-9]+)\\.rb$"));
    QMap<QString, QList<BrewPhpExtension>> result;
    for (const QString& entry : entries) {
        const auto match = pattern.match(entry);
        if (!match.hasMatch())
            continue;
        BrewPhpExtension extension;
        extension.name = match.captured(1);
        extension.phpVersion = match.captured(2);
        extension.path = folder + QLatin1Char('/') + entry;
        // formulaName() is put together from name and phpVersion, so both must be set before this
        // call.
        extension.isInstalled = BrewPhpExtension::isInstalledFormula(container, extension.formulaName());
        extension.dependencies = BrewPhpExtension::dependenciesFromFormulaFile(container, extension.path);
        result[extension.phpVersion].append(extension);
    }
    // Each list holds a single PHP version, so operator< comes down to the name here.
    for (auto& list : result)
        std::sort(list.begin(), list.end());
    return result;
}

QCoro::Task<QMap<QString, QList<BrewPhpExtension>>> BrewTapFormulae::from(Container* container, QString tap)
{
    // tap is copied into the work, but container is a bare pointer and must outlive it.
    auto work = [container, tap] { return read(container, tap); };
    co_return co_await runBlocking(std::move(work));
}
