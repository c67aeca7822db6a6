/*
 * Gives the fixed text of a constraint's source. The switch has no default label, so a value
 * outside the enumerators reaches the end and yields a null QString.
 */
#include "valet/PhpVersionSource.h"

namespace PhpVersionSources {

QString text(PhpVersionSource source)
{
    switch (source) {
    case PhpVersionSource::unknown:
        return QStringLiteral("unknown");
    case PhpVersionSource::require:
        return QStringLiteral("require");
    case PhpVersionSource::platform:
        return QStringLiteral("platform");
    case PhpVersionSource::valetphprc:
        return QStringLiteral("valetphprc");
    case PhpVersionSource::valetrc:
        return QStringLiteral("valetrc");
    }
    return {};
}

} // namespace PhpVersionSources
