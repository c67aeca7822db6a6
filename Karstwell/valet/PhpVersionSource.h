#pragma once

#include <QString>
#include <optional>

// Where a site's PHP constraint came from.
enum class PhpVersionSource
{
    unknown,
    require,
    platform,
    valetphprc,
    valetrc
};

namespace PhpVersionSources {
QString text(PhpVersionSource source);
} // namespace PhpVersionSources
