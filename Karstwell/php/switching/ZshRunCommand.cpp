/*
 * Finds out whether ~/.zshrc already names a folder and appends an export line if it does not.
 * addExportLine asks hasExportLine first, which strips comments, collects the folder-like texts
 * and compares them in normalized form; only when that fails does a shell command change the file.
 */
#include "php/switching/ZshRunCommand.h"

#include "core/process/ShellQuote.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellEnvironment.h"
#include "core/process/ShellProtocol.h"

#include <QRegularExpression>
#include <optional>

namespace {

const QString exportPrefix = QStringLiteral("export PATH=$HOME/bin:");
const QString exportSuffix = QStringLiteral(":$PATH");

bool startsWord(const QString& text, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar before = text.at(i - 1);
    // In "echo a#b" the "#" belongs to the word; after a space or one of these characters it
    // begins a comment.
    return before.isSpace() || QStringLiteral(";&|()<>").contains(before);
}

} // namespace

QString ZshRunCommand::withoutComments(const QString& text)
{
    enum class Quote
    {
        none,
        single,
        dbl
    };
    Quote quote = Quote::none;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Handled before the backslash, which has no special meaning inside single quotes.
        if (quote == Quote::single) {
            if (c == QLatin1Char('\''))
                quote = Quote::none;
            kept += c;
            continue;
        }
        // The pair is copied together, so an escaped quote does not open or close a string and an
        // escaped "#" does not start a comment.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            kept += c;
            kept += text.at(++i);
            continue;
        }
        if (quote == Quote::dbl) {
            if (c == QLatin1Char('"'))
                quote = Quote::none;
            kept += c;
            continue;
        }
        if (c == QLatin1Char('\''))
            quote = Quote::single;
        else if (c == QLatin1Char('"'))
            quote = Quote::dbl;
        else if (c == QLatin1Char('#') && startsWord(text, i)) {
            while (i < text.size() && text.at(i) != QLatin1Char('\n'))
                ++i;
            // The line feed is kept so that the lines around a comment do not run together.
            if (i < text.size())
                kept += QLatin1Char('\n');
            continue;
        }
        kept += c;
    }
    return kept;
}

QSet<QString> ZshRunCommand::directories(const QString& inPathValue) const
{
    // From "$HOME/bin:/opt/x:$PATH" this takes $HOME/bin and /opt/x; $PATH fits none of the three
    // beginnings.
    static const QRegularExpression folderLike(QStringLiteral(R"((\$HOME|~|/)[^:\s"'()]+)"));
    QSet<QString> found;
    if (!folderLike.isValid())
        return found;
    const QString home = container->paths->homePath();
    auto matches = folderLike.globalMatch(inPathValue);
    while (matches.hasNext())
        found.insert(ShellEnvironment::normalize(matches.next().captured(0), home));
    return found;
}

QCoro::Task<bool> ZshRunCommand::hasExportLine(QString line)
{
    auto fs = container->filesystem;
    // Jobs are named, never temporaries inside co_await: g++ 12 destroys such a capturing
    // lambda twice.
    auto job = [fs]() -> std::optional<QString> {
        const QString path = QStringLiteral("~/.zshrc");
        // A missing or unreadable file counts as not having the line.
        if (!fs->fileExists(path))
            return std::nullopt;
        try {
            return fs->getStringFromFile(path);
        } catch (const FileSystemError&) {
            return std::nullopt;
        }
    };
    const std::optional<QString> text = co_await runBlocking(std::move(job));
    if (!text)
        co_return false;

    // "export PATH=$HOME/bin:/opt/x/bin:$PATH" is cut down to /opt/x/bin, the part worth looking
    // for.
    QString folder = line;
    folder.remove(exportPrefix);
    folder.remove(exportSuffix);
    const QString wanted = ShellEnvironment::normalize(folder, container->paths->homePath());
    // A folder that only a comment names is not on anybody's PATH.
    co_return directories(withoutComments(*text)).contains(wanted);
}

QString ZshRunCommand::appendLine(const QString& line)
{
    // Quoted for the shell, so that $HOME and $PATH reach the file as written instead of being
    // expanded now.
    const QString quoted = shellQuote(line);
    // grep looks for the exact whole line, so running this twice adds it once. Command
    // substitution drops a trailing line feed, so a non-empty tail means the last line is
    // unfinished and needs one before the new line is appended.
    return QStringLiteral("touch ~/.zshrc && { grep -qxF ") + quoted +
           QStringLiteral(" ~/.zshrc || { if [ -s ~/.zshrc ] && [ -n \"$(tail -c 1 ~/.zshrc)\" ]; then "
                          "printf '\\n' >> ~/.zshrc; fi; printf '%s\\n' ") +
           quoted + QStringLiteral(" >> ~/.zshrc; }; }");
}

QCoro::Task<bool> ZshRunCommand::addExportLine(QString line)
{
    if (co_await hasExportLine(line))
        co_return true;
    const ShellOutput output = co_await container->shell->pipe(appendLine(line));
    // Success is judged by an empty error output, not by an exit status.
    co_return output.err.isEmpty();
}

QCoro::Task<bool> ZshRunCommand::addHomebrewToPath()
{
    co_return co_await addExportLine(exportPrefix + container->paths->binPath() + exportSuffix);
}
