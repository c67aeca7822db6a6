#pragma once

#include <QString>

namespace PhpConstraint {

// Whether the version satisfies the Composer constraint or one of its alternatives, split at
// "|" ("||" counts as one separator), each piece trimmed and matched non-strictly.
bool satisfiedBy(const QString& version, const QString& constraint);

} // namespace PhpConstraint
