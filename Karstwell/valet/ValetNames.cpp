#include "valet/ValetNames.h"

#include <QRegularExpression>
#include <QUrl>

namespace ValetNames {

bool isDnsLabel(const QString& text)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    return label.match(text).hasMatch();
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

bool isProxyTarget(const QString& text)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\s;{}\"'\\\\]"));
    if (text.isEmpty() || text.contains(forbidden))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isMajorMinor(const QString& text)
{
    static const QRegularExpression version(QStringLiteral("^\\d{1,3}\\.\\d{1,3}$"));
    return version.match(text).hasMatch();
}

} // namespace ValetNames
