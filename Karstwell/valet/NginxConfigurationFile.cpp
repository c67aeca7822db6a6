#include "valet/NginxConfigurationFile.h"

#include "core/TextReading.h"

#include <QStringList>
#include <QUrl>

namespace {

// What follows the first "proxy_pass" that has one or more blanks (spaces or tabs) after it and a
// ";" before the next line feed: the text from after the blanks to that ";". Nothing in a text
// that is not valid UTF-16.
std::optional<QStringView> proxyPassTarget(QStringView text)
{
    if (!text.isValidUtf16())
        return std::nullopt;
    constexpr QStringView word = u"proxy_pass";
    qsizetype from = 0;
    while ((from = text.indexOf(word, from)) >= 0) {
        const qsizetype afterWord = from + word.size();
        qsizetype start = afterWord;
        while (start < text.size() && (text[start] == u' ' || text[start] == u'\t'))
            ++start;
        if (start == afterWord) {
            from = afterWord;
            continue;
        }
        qsizetype stop = start;
        while (stop < text.size() && text[stop] != u';' && text[stop] != u'\n')
            ++stop;
        if (stop == text.size())
            break;
        if (text[stop] == u';')
            return text.sliced(start, stop - start);
        // Any later "proxy_pass" before this line feed runs into it too.
        from = stop + 1;
    }
    return std::nullopt;
}

struct MajorMinor
{
    QStringView major;
    QStringView minor;
};

// The version after Valet's marker "ISOLATED_PHP_VERSION=", with an optional "php" and then an
// optional "@" before it: the first marker followed by "major.minor" (every digit of both), else
// the first followed by two digits or more (the first the major version, the rest the minor one).
// Nothing in a text that is not valid UTF-16.
std::optional<MajorMinor> isolationMarkerVersion(QStringView text)
{
    if (!text.isValidUtf16())
        return std::nullopt;
    const auto digitsFrom = [text](qsizetype i) {
        while (i < text.size() && TextReading::isAsciiDigit(text[i]))
            ++i;
        return i;
    };
    constexpr QStringView marker = u"ISOLATED_PHP_VERSION=";
    std::optional<MajorMinor> dotless;
    for (qsizetype from = 0; (from = text.indexOf(marker, from)) >= 0; from += marker.size()) {
        qsizetype major = from + marker.size();
        if (text.sliced(major).startsWith(u"php"))
            major += 3;
        if (major < text.size() && text[major] == u'@')
            ++major;
        const qsizetype majorEnd = digitsFrom(major);
        if (majorEnd > major && majorEnd < text.size() && text[majorEnd] == u'.') {
            const qsizetype minorEnd = digitsFrom(majorEnd + 1);
            if (minorEnd > majorEnd + 1)
                return MajorMinor{text.sliced(major, majorEnd - major),
                                  text.sliced(majorEnd + 1, minorEnd - majorEnd - 1)};
        }
        if (!dotless && majorEnd - major >= 2)
            dotless = MajorMinor{text.sliced(major, 1), text.sliced(major + 1, majorEnd - major - 1)};
    }
    return dotless;
}

} // namespace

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
            if (const std::optional<QStringView> written = proxyPassTarget(*contents)) {
                QString target = written->trimmed().toString();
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
            if (const std::optional<MajorMinor> version = isolationMarkerVersion(*contents))
                found = version->major.toString() + QLatin1Char('.') + version->minor.toString();
        }
        m_isolatedVersion = found;
    }
    return *m_isolatedVersion;
}
