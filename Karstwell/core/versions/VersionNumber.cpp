#include "core/versions/VersionNumber.h"

#include "core/VersionParseError.h"
#include "core/versions/VersionExtractor.h"
#include "core/versions/VersionTextReading.h"

#include <array>

namespace {

// What follows major and minor in each kind: a number as the patch, a "*", or no patch at all.
enum class Form
{
    numbers,
    wildCardPatch,
    wildCardMinor
};

struct TypeExpression
{
    VersionNumber::MatchType type;
    const char* expression;
    // The expression read by hand: the text before the major, then the form of the rest.
    const char16_t* prefix;
    Form form;
};

// Written exactly as the tools' texts need them; "\z" anchors at the very end. The texts are the
// match types' raw values; parse() reads each of them with the hand-written reader of its form.
constexpr std::array<TypeExpression, 9> expressions{{
    {VersionNumber::MatchType::versionOnly, R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)", u"",
     Form::numbers},
    {VersionNumber::MatchType::wildCardPatch, R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\*)?\z)", u"",
     Form::wildCardPatch},
    {VersionNumber::MatchType::wildCardMinor, R"(^(?<major>\d+).(?<minor>\*)?\z)", u"", Form::wildCardMinor},
    {VersionNumber::MatchType::caretVersionRange, R"(^\^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)", u"^",
     Form::numbers},
    {VersionNumber::MatchType::tildeVersionRange, R"(^~(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)", u"~",
     Form::numbers},
    {VersionNumber::MatchType::greaterThanOrEqual, R"(^>=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
     u">=", Form::numbers},
    {VersionNumber::MatchType::greaterThan, R"(^>(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)", u">",
     Form::numbers},
    {VersionNumber::MatchType::smallerThanOrEqual, R"(^<=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
     u"<=", Form::numbers},
    {VersionNumber::MatchType::smallerThan, R"(^<(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)", u"<",
     Form::numbers},
}};

// What each of an expression's groups took: empty for a group that matched nothing, since a
// group that matches always takes a digit or a "*".
struct Groups
{
    QStringView major;
    QStringView minor;
    QStringView patch;
};

// "(?<x>\*)?\z": nothing, or a lone "*".
std::optional<QStringView> starOrNothing(QStringView rest)
{
    if (rest.isEmpty() || rest == u"*")
        return rest;
    return std::nullopt;
}

// ".?(?<patch>\d+)?\z" or ".?(?<patch>\*)?\z" after the whole of the minor's digits: nothing, or
// one join and then only digits (or nothing or "*"). The patch is what comes after the join.
std::optional<QStringView> readPatch(QStringView rest, Form form)
{
    if (rest.isEmpty())
        return rest;
    const qsizetype after = VersionTextReading::afterJoin(rest, 0);
    if (after < 0)
        return std::nullopt;
    const QStringView patch = rest.sliced(after);
    if (form == Form::wildCardPatch)
        return starOrNothing(patch);
    if (VersionTextReading::digitsEnd(patch, 0) != patch.size())
        return std::nullopt;
    return patch;
}

// "(?<major>\d+).(?<minor>\d+).?(?<patch>...)?\z" as PCRE2 backtracks it. The major first takes
// all its digits, when a join and the minor's digits follow them. Failing that, it gives back
// its last two digits: the join is a digit and the minor the last one ("845" is 8.5, "8.4x" and
// "8.4." are 8.4). Giving back more never helps, since the minor then ends at the same place.
std::optional<Groups> readNumbers(QStringView text, Form form)
{
    using namespace VersionTextReading;
    const qsizetype digits = digitsEnd(text, 0);
    if (digits == 0)
        return std::nullopt;
    if (const qsizetype minorEnd = joinedDigitsEnd(text, digits); minorEnd >= 0) {
        const qsizetype minorStart = afterJoin(text, digits);
        if (const auto patch = readPatch(text.sliced(minorEnd), form))
            return Groups{text.first(digits), text.sliced(minorStart, minorEnd - minorStart), *patch};
    }
    if (digits >= 3)
        if (const auto patch = readPatch(text.sliced(digits), form))
            return Groups{text.first(digits - 2), text.sliced(digits - 1, 1), *patch};
    return std::nullopt;
}

// "(?<major>\d+).(?<minor>\*)?\z": digits, a join, then nothing or "*". Failing that, the join is
// the major's last digit ("85" is 8).
std::optional<Groups> readWildCardMinor(QStringView text)
{
    using namespace VersionTextReading;
    const qsizetype digits = digitsEnd(text, 0);
    if (digits == 0)
        return std::nullopt;
    if (const qsizetype after = afterJoin(text, digits); after >= 0)
        if (const auto minor = starOrNothing(text.sliced(after)))
            return Groups{text.first(digits), *minor, {}};
    if (digits >= 2)
        if (const auto minor = starOrNothing(text.sliced(digits)))
            return Groups{text.first(digits - 1), *minor, {}};
    return std::nullopt;
}

// The groups the type's expression gives the text; nothing when it does not match. Like the
// expressions, no text with a lone surrogate matches.
std::optional<Groups> read(QStringView text, VersionNumber::MatchType type)
{
    const TypeExpression& entry = expressions[static_cast<size_t>(type)];
    const QStringView prefix(entry.prefix);
    if (!text.isValidUtf16() || !text.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = text.sliced(prefix.size());
    return entry.form == Form::wildCardMinor ? readWildCardMinor(rest) : readNumbers(rest, entry.form);
}

// Decimal with an optional sign, nothing else, within 64 bits.
std::optional<qint64> toInteger(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Reads a part into `into` when it was matched and is a number; a part that is absent or "*"
// leaves it as it is. False when the part is there but is no number.
bool readPart(QStringView text, std::optional<qint64>& into)
{
    if (text.isEmpty() || text == u"*")
        return true;
    into = toInteger(text);
    return into.has_value();
}

} // namespace

QString VersionNumber::rawValue(MatchType type)
{
    return QString::fromLatin1(expressions[static_cast<size_t>(type)].expression);
}

std::optional<VersionNumber::MatchType> VersionNumber::matchType(const QString& rawValue)
{
    for (const auto& entry : expressions)
        if (rawValue == QLatin1String(entry.expression))
            return entry.type;
    return std::nullopt;
}

std::optional<VersionNumber> VersionNumber::parse(const QString& text, MatchType type)
{
    const auto groups = read(text, type);
    if (!groups)
        return std::nullopt;

    const auto major = toInteger(groups->major);
    if (!major)
        return std::nullopt;

    std::optional<qint64> minor;
    std::optional<qint64> patch;
    if (!readPart(groups->minor, minor) || !readPart(groups->patch, patch))
        return std::nullopt;
    return VersionNumber(*major, minor.value_or(0), patch);
}

VersionNumber VersionNumber::make(const QString& text)
{
    const auto found = VersionExtractor::from(text);
    if (!found)
        throw VersionParseError();
    const auto parsed = parse(*found, MatchType::versionOnly);
    if (!parsed)
        throw VersionParseError();
    return *parsed;
}

QString VersionNumber::shortText() const
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

QString VersionNumber::text() const
{
    return patch ? QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(*patch) : shortText();
}

QString VersionNumber::fullText() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch.value_or(0));
}

qint64 VersionNumber::comparisonPatch(bool strict, const std::optional<VersionNumber>& constraint) const
{
    if (patch)
        return *patch;
    if (strict)
        return 0;
    if (constraint && constraint->patch)
        return *constraint->patch;
    return 999;
}

size_t qHash(const VersionNumber& version, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, version.major);
    seed = combine(seed, version.minor);
    seed = combine(seed, version.patch ? 1 : 0);
    if (version.patch)
        seed = combine(seed, *version.patch);
    return seed;
}
