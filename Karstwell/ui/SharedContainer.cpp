/*
 * Hands out whatever container the installed provider returns, or null before one is set.
 */
#include "ui/SharedContainer.h"

namespace {
std::function<std::shared_ptr<Container>()>& providerSlot()
{
    // Built on first use, whatever the order of static initialisers.
    static std::function<std::shared_ptr<Container>()> slot;
    return slot;
}
} // namespace

std::shared_ptr<Container> sharedContainer()
{
    const auto& provider = providerSlot();
    return provider ? provider() : nullptr;
}

void setSharedContainerProvider(std::function<std::shared_ptr<Container>()> provider)
{
    providerSlot() = std::move(provider);
}
