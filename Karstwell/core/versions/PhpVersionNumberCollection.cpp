/*
 * Reads texts into version numbers and filters them by one constraint. matching() tries the
 * constraint kinds in a fixed order; the first that parses the text is final, even if passes()
 * then accepts no version.
 */
#include "core/versions/PhpVersionNumberCollection.h"

#include "core/versions/VersionExtractor.h"

#include <array>
#include <tuple>

namespace {

using Type = VersionNumber::MatchType;

// The order decides how a text is read: "8.1" is a patch wildcard, and versionOnly only takes
// texts with a numeric patch.
constexpr std::array<Type, 9> constraintOrder{
    Type::wildCardPatch,      Type::wildCardMinor, Type::versionOnly,
    Type::caretVersionRange,  Type::tildeVersionRange, Type::greaterThanOrEqual,
    Type::greaterThan,        Type::smallerThanOrEqual, Type::smallerThan,
};

bool same(const VersionNumber& v, const VersionNumber& c, bool strict)
{
    // Without strict the patch is not compared at all: 8.1.3 and 8.1.5 count as the same.
    if (v.major != c.major || v.minor != c.minor)
        return false;
    return !strict || v.patch.value_or(0) == c.patch.value_or(0);
}

auto triple(const VersionNumber& v, bool strict)
{
    return std::make_tuple(v.major, v.minor, v.comparisonPatch(strict));
}

bool passes(const VersionNumber& v, const VersionNumber& c, Type type, bool strict)
{
    switch (type) {
    case Type::wildCardPatch:
        return v.major == c.major && v.minor == c.minor;
    case Type::wildCardMinor:
        return v.major == c.major;
    case Type::versionOnly:
        return same(v, c, strict);
    case Type::caretVersionRange:
        if (v.major != c.major)
            return false;
        // A higher minor passes whatever its patch: ^8.1.2 takes 8.2.0 but neither 8.1.1 nor
        // 9.0.0.
        if (v.minor > c.minor)
            return true;
        return v.minor == c.minor && (!c.patch || v.comparisonPatch(strict) >= *c.patch);
    case Type::tildeVersionRange:
        // Without a patch the minor may rise, so ~8.1 takes 8.3; ~8.1.2 stays within 8.1.
        if (!c.patch)
            return v.major == c.major && v.minor >= c.minor;
        // Passing the constraint lets a plain 8.1 borrow its patch and meet ~8.1.2; with strict it
        // counts as 0 and fails.
        return v.major == c.major && v.minor == c.minor && v.comparisonPatch(strict, c) >= *c.patch;
    case Type::greaterThanOrEqual:
        return same(v, c, strict) || triple(v, strict) > triple(c, strict);
    case Type::greaterThan:
        // For >8.1 the constraint's absent patch becomes 999, so 8.1.3 fails; with strict it
        // becomes 0 and 8.1.3 passes.
        return triple(v, strict) > triple(c, strict);
    case Type::smallerThanOrEqual:
        return same(v, c, strict) || triple(v, strict) < triple(c, strict);
    case Type::smallerThan:
        return triple(v, strict) < triple(c, strict);
    }
    return false;
}

} // namespace

PhpVersionNumberCollection PhpVersionNumberCollection::make(const QStringList& texts)
{
    QList<VersionNumber> versions;
    versions.reserve(texts.size());
    for (const QString& text : texts) {
        const auto found = VersionExtractor::from(text);
        if (!found)
            continue;
        // Numbers too large for 64 bits are found by the extractor but fail here, and the text is
        // left out.
        if (const auto version = VersionNumber::parse(*found, Type::versionOnly))
            versions.append(*version);
    }
    return PhpVersionNumberCollection(std::move(versions));
}

QList<VersionNumber> PhpVersionNumberCollection::matching(const QString& constraint, bool strict) const
{
    // Handled apart because each constraint kind needs digits for the major, so none would parse a
    // lone "*".
    if (constraint == QLatin1String("*"))
        return versions;

    for (const Type type : constraintOrder) {
        const auto parsed = VersionNumber::parse(constraint, type);
        if (!parsed)
            continue;
        QList<VersionNumber> result;
        for (const VersionNumber& v : versions)
            if (passes(v, *parsed, type, strict))
                result.append(v);
        return result;
    }
    return {};
}

std::optional<VersionNumber> PhpVersionNumberCollection::first() const
{
    if (versions.isEmpty())
        return std::nullopt;
    // First in collection order, which need not be the lowest or the newest.
    return versions.first();
}
