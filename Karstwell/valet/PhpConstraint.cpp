/*
 * Tests one version against the alternatives in turn and stops at the first that matches. An empty
 * constraint has no pieces, so no version satisfies it.
 */
#include "valet/PhpConstraint.h"

#include "core/versions/PhpVersionNumberCollection.h"

#include <QStringList>

namespace PhpConstraint {

bool satisfiedBy(const QString& version, const QString& constraint)
{
    const PhpVersionNumberCollection versions = PhpVersionNumberCollection::make({version});
    for (const QString& piece : constraint.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!versions.matching(piece.trimmed(), false).isEmpty())
            return true;
    }
    return false;
}

} // namespace PhpConstraint
