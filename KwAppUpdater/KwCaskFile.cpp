/*
 * Fetches a release description and turns its text into a table of key and value pairs, or into
 * nothing. from() gets the text from disk or through a curl child process and blocks its caller
 * meanwhile; parse() then judges the text and does no I/O. A failed download has no branch of its
 * own: its empty text goes to parse(), which turns it down as too short.
 */
#include "KwAppUpdater/KwCaskFile.h"

#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/SafeFiles.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

std::optional<KwCaskFile> KwCaskFile::parse(const QString& text,
                                            const std::function<void(const QString&)>& logError)
{
    // size() counts UTF-16 units, not bytes. Decoding UTF-8 yields at most one unit per byte, so a
    // file within the byte limit passes here too.
    if (text.size() > maximumSize) {
        logError(QStringLiteral("The CaskFile is larger than 1 MiB, assuming CaskFile is invalid"));
        return std::nullopt;
    }
    QStringList lines;
    // Trimming also removes the '\r' of CRLF text, and blank lines don't count towards the minimum
    // of four.
    for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    if (lines.size() < 4) {
        logError(QStringLiteral("The CaskFile is <4 lines long, which is too short"));
        return std::nullopt;
    }
    if (!lines.first().startsWith(QStringLiteral("cask")) ||
        !lines.last().startsWith(QStringLiteral("end"))) {
        logError(QStringLiteral("The CaskFile does not start with 'cask' or does not end with 'end'"));
        return std::nullopt;
    }
    // Takes the first word followed by a non-empty single-quoted value: "version '1.2'," gives
    // version = 1.2. Double-quoted or empty values don't match, so a required key written that way
    // counts as missing. A key repeated on a later line replaces the earlier value.
    static const QRegularExpression pair(QStringLiteral(R"((\w+)\s+'([^']+)')"));
    KwCaskFile cask;
    for (const QString& line : lines) {
        const auto match = pair.match(line);
        if (match.hasMatch())
            cask.properties.insert(match.captured(1), match.captured(2));
    }
    // signature and identifier are not demanded here; their accessors return an empty string when
    // absent.
    for (const char* key : {"version", "sha256", "url", "name"}) {
        if (!cask.properties.contains(QLatin1String(key))) {
            logError(QStringLiteral("Property '%1' expected on CaskFile, assuming CaskFile is invalid")
                         .arg(QLatin1String(key)));
            return std::nullopt;
        }
    }
    return cask;
}

std::optional<KwCaskFile> KwCaskFile::from(const QUrl& url)
{
    QString text;
    if (url.isLocalFile()) {
        const auto read = KwAppUpdater::SafeFiles::readRegularFile(url.toLocalFile(), maximumSize);
        if (read.status != KwAppUpdater::SafeFiles::ReadResult::Status::ok) {
            KwAppUpdater::Log::text(
                read.status == KwAppUpdater::SafeFiles::ReadResult::Status::tooLarge
                    ? QStringLiteral("The CaskFile is larger than 1 MiB, assuming CaskFile is invalid")
                : read.status == KwAppUpdater::SafeFiles::ReadResult::Status::notRegular
                    ? QStringLiteral("The CaskFile is not a regular file")
                    : QStringLiteral("The content of the URL for the CaskFile could not be retrieved"));
            return std::nullopt;
        }
        text = QString::fromUtf8(read.bytes);
    } else {
        // The URL is one argument of curl, never part of a shell line; only https is fetched,
        // and a failed transfer gives empty text rather than an error page.
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--proto"),
                    QStringLiteral("=https"), QStringLiteral("--max-time"), QStringLiteral("10"),
                    QStringLiteral("--max-filesize"), QString::number(maximumSize),
                    QStringLiteral("--"), url.toString(QUrl::FullyEncoded)});
        // curl's own 10-second limit should end it before these 15 seconds do. Keeping one byte
        // beyond the limit lets parse() reject an oversized ASCII answer instead of accepting a
        // cut one.
        if (curl.waitForStarted() && curl.waitForFinished(15000))
            text = QString::fromUtf8(curl.readAllStandardOutput().left(qsizetype(maximumSize) + 1));
        else
            curl.kill();
    }
    return parse(text, [](const QString& line) { KwAppUpdater::Log::text(line); });
}
