#include "valet/ValetNames.h"
#include "core/WholeMatch.h"

#include <QRegularExpression>

namespace ValetNames {

bool isDnsLabel(const QString& text)
{
    static const QRegularExpression label = wholeTextPattern(QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"));
    return matchesWhole(label, text);
}

bool isDomainName(const QString& text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (!isDnsLabel(label))
            return false;
    }
    return true;
}

bool isSiteName(const QString& text)
{
    static const QRegularExpression label =
        wholeTextPattern(QStringLiteral("[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?"));
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QString& part : text.split(QLatin1Char('.')))
        if (!matchesWhole(label, part))
            return false;
    return true;
}

bool isProxyTarget(const QString& text)
{
    static const QRegularExpression form =
        wholeTextPattern(QStringLiteral("https?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?:([0-9]{1,5})"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const int port = match.captured(1).toInt();
    return port >= 1 && port <= 65535;
}

bool isMajorMinor(const QString& text)
{
    static const QRegularExpression version = wholeTextPattern(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}"));
    return matchesWhole(version, text);
}

} // namespace ValetNames
