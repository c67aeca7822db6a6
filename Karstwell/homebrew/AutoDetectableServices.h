#pragma once

#include "core/Durations.h"
#include "homebrew/DetectableService.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>

class Container;

// Finds out which of the optional service formulae Homebrew has installed. Main thread.
class AutoDetectableServices
{
public:
    explicit AutoDetectableServices(Container* container) : container(container) {}

    // The container's own, made over it on first use.
    static AutoDetectableServices& of(Container* container);

    Container* container;
    // The services found by the last detection; empty before the first.
    QSet<DetectableService> foundServices;

    // How long the listing may take before it counts as empty.
    static constexpr Seconds listingTimeout = 30s;

    // Every installed formula, as `brew list --formula` prints it.
    QCoro::Task<QStringList> installedFormulae();
    // Replaces foundServices with the installed members of DetectableService::all().
    QCoro::Task<> detect();
    // An entry equal to the service, or the service followed by "@" and anything.
    static bool isInstalled(const DetectableService& service, const QStringList& installed);
};
