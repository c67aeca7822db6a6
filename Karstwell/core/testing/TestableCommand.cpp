/*
 * Answers command runs from a table of stored text and starts no process. A run is looked up first
 * under the executable its path resolves to, then under the path as given; failing both, a PHP
 * asked for one ini value has it worked out from the ini files of the in-memory file system. When
 * all of that gives nothing, the key is logged and the read-failure marker is returned. The lock
 * covers single table accesses, not a whole answer, so a change made by another thread can land
 * between two lookups of one run.
 */
#include "core/testing/TestableCommand.h"

#include "core/process/LoggedCommand.h"
#include "core/Log.h"
#include "core/testing/TestableFileSystem.h"

#include <QRegularExpression>
#include <algorithm>

TestableCommand::TestableCommand(QHash<QString, QString> outputs, std::shared_ptr<TestableFileSystem> filesystem)
    : m_filesystem(std::move(filesystem)), m_state(std::move(outputs))
{
}

QString TestableCommand::commandLine(const QString& path, const QStringList& arguments)
{
    return LoggedCommand::commandText(path, arguments);
}

QString TestableCommand::execute(const QString& path, const QStringList& arguments, bool, bool)
{
    return answer(path, arguments);
}

// Returns a copy made under the lock. The mutex is not recursive, so a caller must not already
// hold m_lock.
std::optional<QString> TestableCommand::stored(const QString& key) const
{
    std::scoped_lock lock(m_lock);
    const auto found = m_state.constFind(key);
    if (found == m_state.constEnd())
        return std::nullopt;
    return *found;
}

namespace {

// The value part of an ini line `key = value`, quotes and a trailing comment taken off.
std::optional<QString> assignedValue(QStringView line, QStringView key)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(u'=');
    // The name must match whole and in the same case. A section header such as [PHP] has no equals
    // sign and drops out here too.
    if (equals < 0 || trimmed.left(equals).trimmed() != key)
        return std::nullopt;
    QStringView value = trimmed.mid(equals + 1).trimmed();
    // Quotes are looked at before the comment is cut, so "a;b" in quotes keeps its semicolon,
    // while 256M ; raised gives 256M.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2).toString();
    const qsizetype comment = value.indexOf(u';');
    if (comment >= 0)
        value = value.left(comment).trimmed();
    return value.toString();
}

// The first line with the label decides. A missing line and a label with nothing after it both
// give an empty text.
QString reportedPath(const QString& report, const QString& label)
{
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        if (line.startsWith(label))
            return line.mid(label.size()).trimmed();
    }
    return {};
}

} // namespace

std::optional<QString> TestableCommand::iniValue(const QString& executable, const QStringList& arguments) const
{
    if (!m_filesystem || arguments.isEmpty())
        return std::nullopt;
    // `php [-d setting]... -r "echo ini_get($argv[1]);" -- key`, or the key written into the code.
    QStringList rest = arguments;
    // With -d x=1 -r code -- key, six arguments shrink to four, which is the length the first form
    // below asks for.
    while (rest.size() >= 2 && rest.first() == QLatin1String("-d"))
        rest = rest.mid(2);
    QString key;
    static const QRegularExpression literal(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(echo ini_get\('([A-Za-z0-9_.]+)'\);)")));
    if (rest.size() == 4 && rest[0] == QLatin1String("-r") && rest[1] == QLatin1String("echo ini_get($argv[1]);") &&
        rest[2] == QLatin1String("--"))
        key = rest[3];
    else if (rest.size() == 2 && rest[0] == QLatin1String("-r"))
        key = literal.match(rest[1]).captured(1);
    if (key.isEmpty())
        return std::nullopt;

    // The report is looked up under the resolved executable, with the same one-space key that
    // commandLine builds for a single argument.
    std::optional<QString> report = stored(executable + QStringLiteral(" --ini"));
    if (!report)
        return std::nullopt;
    const QString loaded = reportedPath(*report, QStringLiteral("Loaded Configuration File:"));
    const QString scanned = reportedPath(*report, QStringLiteral("Scan for additional .ini files in:"));
    QStringList files;
    // PHP prints (none) here when it loaded no php.ini, so a text in parentheses is not taken for
    // a path.
    if (!loaded.isEmpty() && !loaded.startsWith(QLatin1Char('(')))
        files << loaded;
    try {
        if (!scanned.isEmpty() && m_filesystem->directoryExists(scanned)) {
            QStringList names = m_filesystem->getShallowContentsOfDirectory(scanned);
            // The order decides which assignment wins. Names are compared as text, so 10-a.ini is
            // read before 9-b.ini.
            std::sort(names.begin(), names.end());
            for (const QString& name : names)
                if (name.endsWith(QLatin1String(".ini")))
                    files << scanned + QLatin1Char('/') + name;
        }
        // Stays unset until a file assigns the key. An assignment with nothing after the equals
        // sign still sets it, to an empty text, and so keeps the built-in value out.
        std::optional<QString> value;
        for (const QString& file : files) {
            if (!m_filesystem->fileExists(file))
                continue;
            const QString text = m_filesystem->getStringFromFile(file);
            for (const QStringView line : QStringView(text).tokenize(u'\n'))
                if (const auto assigned = assignedValue(line, key))
                    value = assigned;
        }
        // What PHP itself starts with when no file sets the value.
        static const QHash<QString, QString> builtIn = {{QStringLiteral("memory_limit"), QStringLiteral("128M")},
                                                        {QStringLiteral("upload_max_filesize"), QStringLiteral("2M")},
                                                        {QStringLiteral("post_max_size"), QStringLiteral("8M")}};
        // A key that neither the files nor this table know gives an empty text, which answer
        // returns as a real answer without logging.
        return value.value_or(builtIn.value(key));
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

QString TestableCommand::answer(const QString& path, const QStringList& arguments) const
{
    const QString key = commandLine(path, arguments);
    QString executable = path;
    if (m_filesystem) {
        if (const auto reached = m_filesystem->canonicalPath(path))
            executable = *reached;
    }
    if (executable != path) {
        if (const auto found = stored(commandLine(executable, arguments)))
            return *found;
    }
    if (const auto found = stored(key))
        return *found;
    // Comes after both lookups, so a stored output for the exact command overrides what the ini
    // files say.
    if (const auto value = iniValue(executable, arguments))
        return *value;
    Log::err(QStringLiteral("The command double has no output for `") + key + QStringLiteral("`."));
    return fileHandleReadFailure;
}

QHash<QString, QString> TestableCommand::outputs() const
{
    std::scoped_lock lock(m_lock);
    return m_state;
}

void TestableCommand::mergeOutputs(const QHash<QString, QString>& outputs)
{
    // Held for the whole merge, so no lookup sees half of a change.
    std::scoped_lock lock(m_lock);
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        m_state.insert(it.key(), it.value());
}

void TestableCommand::setOutput(const QString& commandLine, const QString& output)
{
    std::scoped_lock lock(m_lock);
    m_state.insert(commandLine, output);
}
