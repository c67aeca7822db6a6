#include "domains/DomainListWindowController.h"

#include "core/Log.h"

namespace {
DomainListWindowController::Hooks& hooks()
{
    static DomainListWindowController::Hooks slot;
    return slot;
}
} // namespace

void DomainListWindowController::show(bool skipCertificatePrompt)
{
    if (hooks().show)
        hooks().show(skipCertificatePrompt);
    else
        Log::info(QStringLiteral("The domain list is not available in this build."));
}

bool DomainListWindowController::isOpen()
{
    return hooks().isOpen && hooks().isOpen();
}

void DomainListWindowController::reloadDomains()
{
    if (hooks().reloadDomains)
        hooks().reloadDomains();
}

void DomainListWindowController::setHooks(Hooks replacement)
{
    hooks() = std::move(replacement);
}
