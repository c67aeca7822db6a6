#pragma once

#include <functional>
#include <memory>

class Container;

// The program's container as the interface kit reaches it: App installs where it lives, so that
// this layer never looks up at the application itself. Nothing is installed: a null container.
std::shared_ptr<Container> sharedContainer();
void setSharedContainerProvider(std::function<std::shared_ptr<Container>()> provider);
