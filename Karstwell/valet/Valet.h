#pragma once

#include <optional>

class Container;

// The one Valet record: version, configuration, sites and proxies.
class Valet
{
public:
    explicit Valet(Container* container);
    Container* container;

    // Computed on first read and kept for the whole run.
    bool installed();

private:
    std::optional<bool> m_installed;
};
