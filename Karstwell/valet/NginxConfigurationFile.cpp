#include "valet/NginxConfigurationFile.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

NginxConfigurationFile::NginxConfigurationFile(const QString& path, std::optional<QString> contents)
    : contents(std::move(contents))
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString fileName = segments.isEmpty() ? QString() : segments.last();
    const QStringList parts = fileName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    tld = parts.isEmpty() ? fileName : parts.last();
    // The suffix comes off once, at the end: "my.testing.test" is the domain "my.testing".
    const QString suffix = QLatin1Char('.') + tld;
    domain = fileName.endsWith(suffix) && fileName.size() > suffix.size() ? fileName.chopped(suffix.size())
                                                                          : fileName;
}

const std::optional<QString>& NginxConfigurationFile::proxy()
{
    if (!m_proxy) {
        std::optional<QString> found;
        if (contents) {
            static const QRegularExpression line(QStringLiteral("proxy_pass[ \\t]+([^;\\n]*);"));
            const QRegularExpressionMatch match = line.match(*contents);
            if (match.hasMatch()) {
                QString target = match.captured(1).trimmed();
                while (target.endsWith(QLatin1Char('/')))
                    target.chop(1);
                const QUrl url(target, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (url.isValid() && !url.host().isEmpty() &&
                    (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
                    found = target;
            }
        }
        m_proxy = found;
    }
    return *m_proxy;
}

const std::optional<QString>& NginxConfigurationFile::isolatedVersion()
{
    if (!m_isolatedVersion) {
        std::optional<QString> found;
        if (contents) {
            // "php@8.10" and "10.1" keep every digit; the dotless "81" is one digit, then the rest.
            static const QRegularExpression dotted(
                QStringLiteral("ISOLATED_PHP_VERSION=(?:php)?@?(?<major>\\d+)\\.(?<minor>\\d+)"));
            static const QRegularExpression dotless(
                QStringLiteral("ISOLATED_PHP_VERSION=(?:php)?@?(?<major>\\d)(?<minor>\\d+)"));
            QRegularExpressionMatch match = dotted.match(*contents);
            if (!match.hasMatch())
                match = dotless.match(*contents);
            if (match.hasMatch())
                found = match.captured(QStringLiteral("major")) + QLatin1Char('.') +
                        match.captured(QStringLiteral("minor"));
        }
        m_isolatedVersion = found;
    }
    return *m_isolatedVersion;
}
