#include "core/versions/VersionNumber.h"

#include "core/VersionParseError.h"
#include "core/versions/VersionExtractor.h"

#include <QRegularExpression>
#include <array>

namespace {

struct TypeExpression
{
    VersionNumber::MatchType type;
    const char* expression;
};

// Written exactly as the tools' texts need them; "\z" anchors at the very end.
constexpr std::array<TypeExpression, 9> expressions{{
    {VersionNumber::MatchType::versionOnly, R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::wildCardPatch, R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\*)?\z)"},
    {VersionNumber::MatchType::wildCardMinor, R"(^(?<major>\d+).(?<minor>\*)?\z)"},
    {VersionNumber::MatchType::caretVersionRange, R"(^\^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::tildeVersionRange, R"(^~(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::greaterThanOrEqual, R"(^>=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::greaterThan, R"(^>(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::smallerThanOrEqual, R"(^<=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
    {VersionNumber::MatchType::smallerThan, R"(^<(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"},
}};

const QRegularExpression& compiled(VersionNumber::MatchType type)
{
    // One compiled set per thread; the probes parse off the main thread.
    thread_local const std::array<QRegularExpression, 9> regexes = [] {
        std::array<QRegularExpression, 9> all;
        for (size_t i = 0; i < expressions.size(); ++i)
            // "." never matches a line end of any kind (see VersionExtractor).
            all[i] = QRegularExpression(QStringLiteral("(*ANY)") + QString::fromLatin1(expressions[i].expression));
        return all;
    }();
    return regexes[static_cast<size_t>(type)];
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

// Reads the named part into `into` when it was matched and is a number; a part that is absent or
// "*" leaves it as it is. False when the part is there but is no number.
bool readPart(const QRegularExpressionMatch& match, QStringView name, std::optional<qint64>& into)
{
    if (match.capturedStart(name) < 0)
        return true;
    const QStringView text = match.capturedView(name);
    if (text == u"*")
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
    const QRegularExpressionMatch match = compiled(type).match(text);
    if (!match.hasMatch())
        return std::nullopt;

    const auto major = toInteger(match.capturedView(u"major"));
    if (!major)
        return std::nullopt;

    std::optional<qint64> minor;
    std::optional<qint64> patch;
    if (!readPart(match, u"minor", minor) || !readPart(match, u"patch", patch))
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
