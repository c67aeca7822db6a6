/*
 * Asks Homebrew which formulae are installed and keeps the known optional services found among
 * them. detect() awaits installedFormulae(), tests each service with isInstalled() and stores the
 * matches in foundServices for later readers.
 */
#include "homebrew/AutoDetectableServices.h"

#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"

#include <memory>

AutoDetectableServices& AutoDetectableServices::of(Container* container)
{
    if (!container->detectedServices)
        container->detectedServices = std::make_shared<AutoDetectableServices>(container);
    return *container->detectedServices;
}

QCoro::Task<QStringList> AutoDetectableServices::installedFormulae()
{
    const QString line = shellQuote(container->paths->brew()) + QStringLiteral(" list --formula");
    const ShellOutput output = co_await container->shell->pipe(line, listingTimeout);
    co_return output.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QCoro::Task<> AutoDetectableServices::detect()
{
    const QStringList installed = co_await installedFormulae();
    // Gathered in a local set, so foundServices keeps its previous content until the new listing
    // has been judged.
    QSet<DetectableService> found;
    for (const DetectableService& service : DetectableService::all())
        if (isInstalled(service, installed))
            found.insert(service);
    foundServices = found;
}

bool AutoDetectableServices::isInstalled(const DetectableService& service, const QStringList& installed)
{
    const QString versioned = service.service + QLatin1Char('@');
    for (const QString& entry : installed)
        if (entry == service.service || entry.startsWith(versioned))
            return true;
    return false;
}
