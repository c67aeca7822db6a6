#include "core/TextUtilities.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QTimeZone>

namespace {

// Compares like a numeric string search: digit runs by value, everything else by character.
std::strong_ordering numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            qsizetype ej = j;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not change a number's value.
            qsizetype si = i;
            while (si < ei - 1 && a[si] == QLatin1Char('0'))
                ++si;
            qsizetype sj = j;
            while (sj < ej - 1 && b[sj] == QLatin1Char('0'))
                ++sj;
            const qsizetype li = ei - si;
            const qsizetype lj = ej - sj;
            if (li != lj)
                return li < lj ? std::strong_ordering::less : std::strong_ordering::greater;
            const int c = QStringView(a).mid(si, li).compare(QStringView(b).mid(sj, lj));
            if (c != 0)
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? std::strong_ordering::less
                                                   : std::strong_ordering::greater;
        ++i;
        ++j;
    }
    const qsizetype restA = a.size() - i;
    const qsizetype restB = b.size() - j;
    if (restA == restB)
        return std::strong_ordering::equal;
    return restA < restB ? std::strong_ordering::less : std::strong_ordering::greater;
}

} // namespace

std::strong_ordering versionCompare(const QString& version, const QString& other)
{
    QStringList a = version.split(QLatin1Char('.'));
    QStringList b = other.split(QLatin1Char('.'));
    while (a.size() < b.size())
        a.append(QStringLiteral("0"));
    while (b.size() < a.size())
        b.append(QStringLiteral("0"));
    return numericCompare(a.join(QLatin1Char('.')), b.join(QLatin1Char('.')));
}

std::optional<QDateTime> dateFromString(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone());
}

QString withoutHtml(const QString& html)
{
    if (html.isEmpty())
        return {};
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}
