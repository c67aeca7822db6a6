#pragma once

#include "core/versions/VersionNumber.h"

#include <QList>
#include <QStringList>
#include <optional>

// An ordered list of versions (duplicates allowed) that can be filtered by a Composer-style
// constraint such as "*", "8.1", "8.*", "^8.1", "~8.1.2", ">=8.0" or "<8.3". Alternatives joined by
// "|" are the caller's to split; one call reads one constraint.
class PhpVersionNumberCollection
{
public:
    PhpVersionNumberCollection() = default;
    explicit PhpVersionNumberCollection(QList<VersionNumber> versions) : versions(std::move(versions)) {}

    // Each text read through the version pattern; a text without a version is left out.
    static PhpVersionNumberCollection make(const QStringList& texts);

    // The versions that satisfy the constraint, in collection order; empty for a constraint that
    // cannot be read. With strict, an absent patch counts as 0 instead of "any".
    QList<VersionNumber> matching(const QString& constraint, bool strict = false) const;

    std::optional<VersionNumber> first() const;

    bool operator==(const PhpVersionNumberCollection& other) const = default;

    QList<VersionNumber> versions;
};
