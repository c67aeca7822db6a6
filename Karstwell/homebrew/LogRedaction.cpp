#include "homebrew/LogRedaction.h"

#include <QRegularExpression>

QString redactedForLog(const QString& text)
{
    // scheme://user:password@host and scheme://token@host
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@]+@"));
    // NAME=value for variables that hold secrets (HOMEBREW_GITHUB_API_TOKEN, COMPOSER_AUTH, ...)
    static const QRegularExpression secret(
        QStringLiteral("\\b([A-Za-z0-9_]*(?:TOKEN|AUTH|PASSWORD|PASSWD|SECRET|API_KEY)[A-Za-z0-9_]*)=(\"[^\"]*\"|'[^']*'|\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(userInfo, QStringLiteral("\\1***@"));
    result.replace(secret, QStringLiteral("\\1=***"));
    return result;
}
