/*
 * Reads version texts into parts and puts them in order. One pattern finds the parts, the dotted
 * numbers are compared first and the build only on a tie, and isLaterRelease turns that order into
 * a yes or no. Text that cannot be read gives an empty optional, which the caller has to handle.
 */
#include "KwAppUpdater/AppVersion.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace KwAppUpdater {

std::optional<VersionParts> VersionParts::parse(const QString& text)
{
    // The pattern is not anchored and needs at least one dot: "v1.10.2-rc_45" gives version
    // 1.10.2, suffix rc and build 45, while "7" gives nothing.
    static const QRegularExpression pattern(QStringLiteral(
        R"((?<version>\d+(?:[.]\d+)+)(-(?<suffix>[a-z]+)){0,1}((,|_)(?<build>\d+)){0,1})"));
    if (!pattern.isValid())
        return std::nullopt;
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    VersionParts parts;
    parts.version = match.captured(QStringLiteral("version"));
    // A group that took no part in the match starts at -1, which keeps an absent part apart from
    // an empty text.
    if (match.capturedStart(QStringLiteral("build")) >= 0)
        parts.build = parseBuild(match.captured(QStringLiteral("build")));
    if (match.capturedStart(QStringLiteral("suffix")) >= 0)
        parts.suffix = match.captured(QStringLiteral("suffix"));
    return parts;
}

std::optional<qint64> VersionParts::parseBuild(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

// Numeric text comparison: runs of digits by value, everything else character by character.
int compareNumeric(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            QStringView da = QStringView(a).mid(i, ie - i), db = QStringView(b).mid(j, je - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number: 10 beats 9 by length,
            // while 12 and 15 are settled by their digits.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

int VersionParts::compareVersionTexts(const QString& lhs, const QString& rhs)
{
    const QStringList left = lhs.split(u'.'), right = rhs.split(u'.');
    const QString zero = QStringLiteral("0");
    // The shorter list supplies "0" past its end: 7.2 against 7.2.0 compares 0 with 0 in the third
    // round and ends equal.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i)
        if (const int c = compareNumeric(left.value(i, zero), right.value(i, zero)); c != 0)
            return c;
    return 0;
}

QString VersionParts::textForm() const
{
    return version + u'_' + QString::number(build.value_or(0));
}

bool operator==(const AppVersion& lhs, const AppVersion& rhs)
{
    return VersionParts::compareVersionTexts(lhs.version, rhs.version) == 0 && lhs.build == rhs.build;
}

bool operator<(const AppVersion& lhs, const AppVersion& rhs)
{
    if (const int byVersion = VersionParts::compareVersionTexts(lhs.version, rhs.version); byVersion != 0)
        return byVersion < 0;
    // Reached only when the versions tie, so 1.3.0_1 stays above 1.2.9_900. An absent build ranks
    // as 0.
    return lhs.build.value_or(0) < rhs.build.value_or(0);
}

bool isLaterRelease(const QString& offered, const QString& current)
{
    const auto later = AppVersion::from(offered);
    if (!later)
        return false;
    const auto now = AppVersion::from(current);
    // The comparison is strict, so an equal release is not later.
    return !now || *now < *later;
}

} // namespace KwAppUpdater
