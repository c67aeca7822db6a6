#include "core/versions/VersionExtractor.h"

#include "core/versions/VersionNumber.h"
#include "core/versions/VersionTextReading.h"

// The joins are deliberately any character: "8-3" and tool outputs with odd separators still
// count as versions, and VersionNumber decides what it accepts.
const QString VersionExtractor::pattern = QStringLiteral(R"((?<version>(\d+)(.)(\d+)((.)(\d+))?))");

std::optional<QString> VersionExtractor::from(const QString& text)
{
    // Finds what "(*ANY)" + pattern finds, without compiling it: the leftmost run of digits that a
    // join and more digits follow (and, when they do, one more join and digits if there are), or
    // else the leftmost run of three digits or more, which the pattern splits into number, join
    // and number ("1234" as a whole). A join is never a line end, so a version stays on its line.
    using namespace VersionTextReading;
    const QStringView view(text);
    if (!view.isValidUtf16())
        return std::nullopt;
    qsizetype start = 0;
    while (start < view.size()) {
        if (!isDigit(view[start])) {
            ++start;
            continue;
        }
        const qsizetype digits = digitsEnd(view, start);
        if (const qsizetype second = joinedDigitsEnd(view, digits); second >= 0) {
            const qsizetype third = joinedDigitsEnd(view, second);
            return view.sliced(start, (third >= 0 ? third : second) - start).toString();
        }
        if (digits - start >= 3)
            return view.sliced(start, digits - start).toString();
        // A later start inside this run has fewer digits and the same end: no match either.
        start = digits;
    }
    return std::nullopt;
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
