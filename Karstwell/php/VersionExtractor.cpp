#include "php/VersionExtractor.h"

#include <QRegularExpression>

// The joins are deliberately any character: "8-3" and tool outputs with odd separators still
// count as versions, and VersionNumber decides what it accepts.
const QString VersionExtractor::pattern = QStringLiteral(R"((?<version>(\d+)(.)(\d+)((.)(\d+))?))");

std::optional<QString> VersionExtractor::from(const QString& text)
{
    // One compiled copy per thread: callers run on the main thread and on probe threads.
    thread_local const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(QStringLiteral("version")) < 0)
        return std::nullopt;
    return match.captured(QStringLiteral("version"));
}
