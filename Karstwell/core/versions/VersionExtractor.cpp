#include "core/versions/VersionExtractor.h"

#include "core/versions/VersionNumber.h"

#include <QRegularExpression>

// The joins are deliberately any character: "8-3" and tool outputs with odd separators still
// count as versions, and VersionNumber decides what it accepts.
const QString VersionExtractor::pattern = QStringLiteral(R"((?<version>(\d+)(.)(\d+)((.)(\d+))?))");

std::optional<QString> VersionExtractor::from(const QString& text)
{
    // One compiled copy per thread: callers run on the main thread and on probe threads. "(*ANY)"
    // keeps "." from matching any line end (CR, VT, FF, NEL, LS, PS as well as LF), so a version
    // never runs across lines of a tool's output.
    thread_local const QRegularExpression expression(QStringLiteral("(*ANY)") + pattern);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(QStringLiteral("version")) < 0)
        return std::nullopt;
    return match.captured(QStringLiteral("version"));
}

std::optional<QString> VersionExtractor::majorMinorFrom(const QString& text)
{
    const auto found = from(text);
    if (!found)
        return std::nullopt;
    const auto parsed = VersionNumber::parse(*found);
    if (!parsed)
        return std::nullopt;
    return parsed->shortText();
}
