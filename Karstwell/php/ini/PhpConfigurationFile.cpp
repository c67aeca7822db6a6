#include "php/ini/PhpConfigurationFile.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/files/Tilde.h"
#include "php/watch/ConfigWatchManager.h"
#include "php/ini/IniFileEditQueue.h"
#include "php/ini/PhpExtension.h"

#include "core/TextUtilities.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>
#include <exception>

namespace {

// Exactly these four; other white space is part of a key or value.
bool isTrimmed(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t');
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start]))
        ++start;
    while (end > start && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// A UTF-8 byte-order mark at the start of the file is not part of its first line (PHP skips
// it); it stays in the lines, so writing them back keeps it.
constexpr QChar kByteOrderMark(0xFEFF);

qsizetype markLength(QStringView line, qsizetype index)
{
    return index == 0 && line.startsWith(kByteOrderMark) ? 1 : 0;
}

std::optional<QString> headerOf(QStringView line, qsizetype index = -1)
{
    const QStringView t = trimmed(line.sliced(markLength(line, index)));
    if (t.size() >= 2 && t.front() == QLatin1Char('[') && t.back() == QLatin1Char(']'))
        return t.sliced(1, t.size() - 2).toString();
    return std::nullopt;
}

// One setting line and where its value stands in the line as written.
struct Setting
{
    QString key;
    QString value;
    qsizetype valueStart = 0; // first character of the value (or where an empty value would go)
    qsizetype valueEnd = 0;   // one past its last character
};

// The one comment rule: a comment begins at the first "#" or ";" that stands outside quotes
// (PHP reads "/tmp/#x.log" and 'a;b' whole). In double quotes a backslash keeps the next
// character; single quotes hold their text as it is.
qsizetype commentStart(QStringView text)
{
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (quote == QLatin1Char('"') && c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('#') || c == QLatin1Char(';')) {
            return i;
        }
    }
    return text.size();
}

// Why PHP could not read the value as it stands, or nothing when it can: PHP drops every setting
// of a file it cannot parse, so such a value is never written. This is PHP's reading as far as a
// value can show it; the installation's php, where there is one, checks the whole file as well.
std::optional<QString> whyPhpCannotRead(QStringView value)
{
    QChar quote;
    int depth = 0;
    QChar first, last; // the first and last characters outside quotes, blanks aside
    bool sawOperator = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('$') && i + 1 < value.size() && value[i + 1] == QLatin1Char('{')
            && value.sliced(i).indexOf(QLatin1Char('}')) < 0)
            return QStringLiteral("\"${\" is not closed by \"}\"");
        if (!quote.isNull()) {
            if (quote == QLatin1Char('"') && c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('=')) {
            return QStringLiteral("\"=\" outside quotes");
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (--depth < 0)
                return QStringLiteral("\")\" without \"(\"");
        } else if (QStringView(u"&|^~!").contains(c)) {
            sawOperator = true;
        }
        if (!isTrimmed(c)) {
            if (first.isNull())
                first = c;
            last = c;
        }
    }
    if (!quote.isNull())
        return QStringLiteral("a quote (%1) is not closed").arg(quote);
    if (depth > 0)
        return QStringLiteral("\"(\" without \")\"");
    if (sawOperator && (QStringView(u"&|^~!").contains(last) || QStringView(u"&|^").contains(first)))
        return QStringLiteral("an operator without its operand");
    return std::nullopt;
}

std::optional<Setting> settingOf(QStringView line, qsizetype index = -1)
{
    qsizetype start = markLength(line, index);
    qsizetype end = line.size();
    while (start < end && isTrimmed(line[start]))
        ++start;
    while (end > start && isTrimmed(line[end - 1]))
        --end;

    const qsizetype contentEnd = start + commentStart(line.sliced(start, end - start));

    // Split once at "=", skipping empty pieces in front of the key.
    qsizetype keyStart = start;
    while (keyStart < contentEnd && line[keyStart] == QLatin1Char('='))
        ++keyStart;
    if (keyStart == contentEnd)
        return std::nullopt;
    const qsizetype separator = line.sliced(keyStart, contentEnd - keyStart).indexOf(QLatin1Char('='));
    if (separator < 0)
        return std::nullopt;
    const qsizetype equals = keyStart + separator;
    if (equals + 1 >= contentEnd)
        return std::nullopt;

    Setting setting;
    setting.key = trimmed(line.sliced(keyStart, equals - keyStart)).toString();
    qsizetype valueStart = equals + 1;
    qsizetype valueEnd = contentEnd;
    while (valueStart < valueEnd && isTrimmed(line[valueStart]))
        ++valueStart;
    while (valueEnd > valueStart && isTrimmed(line[valueEnd - 1]))
        --valueEnd;
    setting.value = line.sliced(valueStart, valueEnd - valueStart).toString();
    setting.valueStart = valueStart;
    setting.valueEnd = valueEnd;
    return setting;
}

struct Definition
{
    qint64 lineIndex = -1;
    Setting setting;
};

// The definition PHP uses: the last one in file order.
std::optional<Definition> lastDefinition(const QStringList& lines, const QString& key)
{
    std::optional<Definition> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (headerOf(lines[i], i))
            continue;
        auto setting = settingOf(lines[i], i);
        if (setting && setting->key == key)
            found = Definition{i, std::move(*setting)};
    }
    return found;
}

QString expandedHome(Container* container, const QString& path)
{
    if (!container || !container->paths)
        return replacingTilde(path);
    // Only a leading "~" is the home folder; a "~" inside a name stays.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return container->paths->homePath() + path.mid(1);
    return path;
}

QString messageOf(PhpConfigurationFile::ReplacementErrors kind)
{
    using E = PhpConfigurationFile::ReplacementErrors;
    switch (kind) {
    case E::missingKey:
        return QStringLiteral("The key is not defined in this configuration file.");
    case E::missingFile:
        return QStringLiteral("No configuration file defines the key.");
    case E::lineBreakInValue:
        return QStringLiteral("A configuration value cannot contain a line break.");
    case E::valueNotWritable:
        return QStringLiteral("The value cannot be written so that it reads back unchanged.");
    }
    return {};
}

QCoro::Task<> writeWithWatcherMuted(std::shared_ptr<FileSystemProtocol> fs, QString path, QString text)
{
    auto write = [fs, path, text] { fs->writeAtomicallyToFile(path, text); };
    const std::shared_ptr<ConfigWatchManager> watcher = ConfigWatchManager::active();
    if (!watcher) {
        co_await runBlocking(write);
        co_return;
    }
    co_await watcher->suspend();
    std::exception_ptr error;
    try {
        co_await runBlocking(write);
    } catch (...) {
        error = std::current_exception();
    }
    co_await watcher->resume();
    if (error)
        std::rethrow_exception(error);
}

// Reads the file as it is now, puts the new value in place of the old one on the line that
// defines the key, writes the file and hands back its new lines.
QCoro::Task<QStringList> rewriteValue(Container* container, QString path, QString key, QString value, QString php)
{
    using E = PhpConfigurationFile::ReplacementErrors;
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw PhpConfigurationFile::ReplacementError(E::lineBreakInValue);

    std::shared_ptr<FileSystemProtocol> fs = container->filesystem;
    // Named before it is awaited: g++ 12 destroys the captures of a lambda written inside a
    // co_await expression one time too many.
    auto read = [fs, path] { return fs->getStringFromFile(path); };
    const QString text = co_await runBlocking(read);
    QStringList lines = text.split(QLatin1Char('\n'));

    const auto definition = lastDefinition(lines, key);
    if (!definition)
        throw PhpConfigurationFile::ReplacementError(E::missingKey);

    const QString& oldLine = lines[definition->lineIndex];
    const Setting& setting = definition->setting;
    QString inserted = value;
    // A value put where there was none must not run into the comment that follows.
    if (setting.valueStart == setting.valueEnd && setting.valueEnd < oldLine.size()
        && (oldLine[setting.valueEnd] == QLatin1Char(';') || oldLine[setting.valueEnd] == QLatin1Char('#')))
        inserted += QLatin1Char(' ');
    const QString newLine = oldLine.left(setting.valueStart) + inserted + oldLine.mid(setting.valueEnd);

    // Read back as loading reads a line: a section header first, then a setting.
    const qsizetype index = definition->lineIndex;
    const auto readBack = headerOf(newLine, index) ? std::nullopt : settingOf(newLine, index);
    if (!readBack || readBack->key != key || readBack->value != trimmed(value))
        throw PhpConfigurationFile::ReplacementError(E::valueNotWritable,
                                                     QStringLiteral("it would not stay one value on its line"));
    if (const auto reason = whyPhpCannotRead(value))
        throw PhpConfigurationFile::ReplacementError(E::valueNotWritable, *reason);

    if (newLine == oldLine)
        co_return lines;
    lines[definition->lineIndex] = newLine;
    const QString candidate = lines.join(QLatin1Char('\n'));
    if (!php.isEmpty()) {
        auto check = [php, candidate, key, value] { return PhpConfigurationFile::whyPhpRejects(php, candidate, key, value); };
        if (const auto reason = co_await runBlocking(std::move(check)))
            throw PhpConfigurationFile::ReplacementError(E::valueNotWritable, *reason);
    }
    co_await writeWithWatcherMuted(fs, path, candidate);
    co_return lines;
}

} // namespace

PhpConfigurationFile::ReplacementError::ReplacementError(ReplacementErrors kind)
    : KarstwellError(messageOf(kind)), kind(kind)
{
}

PhpConfigurationFile::ReplacementError::ReplacementError(ReplacementErrors kind, const QString& reason)
    : KarstwellError(messageOf(kind) + QStringLiteral(" (") + reason + QStringLiteral(")")), kind(kind)
{
}

std::optional<QString> PhpConfigurationFile::whyPhpRejects(const QString& php, const QString& candidate,
                                                           const QString& key, const QString& value)
{
    if (!QFileInfo(php).isExecutable())
        return std::nullopt;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/karstwell-ini-check-XXXXXX.ini"));
    if (!file.open())
        return std::nullopt;
    file.write(encodeKeepingBytes(candidate));
    file.flush();
    // The file as PHP loads a php.ini, and the key's value there against the value on a line of
    // its own: a value cut at a comment or joined with what follows it reads differently.
    static const QString code = QStringLiteral(
        "$all = @parse_ini_file($argv[1], false, INI_SCANNER_NORMAL);"
        "if ($all === false) { echo 'unreadable: ', error_get_last()['message'] ?? ''; exit; }"
        "$one = @parse_ini_string('k = ' . $argv[3], false, INI_SCANNER_NORMAL);"
        "if ($one === false) { echo 'unreadable: ', error_get_last()['message'] ?? ''; exit; }"
        "echo (array_key_exists($argv[2], $all) && $all[$argv[2]] === $one['k']) ? 'same' : 'different';");
    QProcess process;
    process.start(php, {QStringLiteral("-n"), QStringLiteral("-r"), code, file.fileName(), key, value});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt; // the check itself failed; the model's own reading stands
    }
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (answer == QLatin1String("same") || process.exitCode() != 0)
        return std::nullopt;
    if (answer == QLatin1String("different"))
        return QStringLiteral("PHP would read the key as another value");
    return QStringLiteral("PHP could not read the file: ") + answer.mid(answer.indexOf(QLatin1Char(':')) + 2);
}

std::optional<PhpConfigurationFile::Snapshot> PhpConfigurationFile::fromFilePath(Container* container,
                                                                                 const QString& filePath)
{
    const QString expanded = expandedHome(container, filePath);
    try {
        return Snapshot{expanded, container->filesystem->getStringFromFile(expanded)};
    } catch (const std::exception&) {
        Log::warn(QStringLiteral("Could not read the PHP configuration file at: `") + filePath
                  + QStringLiteral("`"));
        return std::nullopt;
    }
}

QList<PhpConfigurationFile::Snapshot> PhpConfigurationFile::fromFilePaths(Container* container,
                                                                          const QStringList& filePaths)
{
    QList<Snapshot> snapshots;
    for (const QString& path : filePaths)
        if (auto snapshot = fromFilePath(container, path))
            snapshots.append(std::move(*snapshot));
    return snapshots;
}

PhpConfigurationFile::PhpConfigurationFile(Container* container, const Snapshot& snapshot)
    : container(container), filePath(snapshot.path)
{
    rebuildFrom(snapshot.contents);
}

PhpConfigurationFile::~PhpConfigurationFile() = default;

PhpConfigurationFile::Lines PhpConfigurationFile::Lines::of(const QString& text)
{
    Lines lines;
    lines.m_text = text;
    const QStringView all(text);
    // A php.ini line is some 40 characters long; the guess saves most regrowth.
    lines.m_starts.reserve(text.size() / 32 + 16);
    lines.m_starts.append(0);
    for (qsizetype at = all.indexOf(QLatin1Char('\n')); at >= 0; at = all.indexOf(QLatin1Char('\n'), at + 1))
        lines.m_starts.append(at + 1);
    return lines;
}

const QStringList& PhpConfigurationFile::Lines::list() const
{
    if (!m_listed) {
        QStringList made;
        made.reserve(m_starts.size());
        for (qsizetype i = 0; i < m_starts.size(); ++i)
            made.append(view(i).toString());
        m_list = std::move(made);
        m_listed = true;
    }
    return m_list;
}

QString PhpConfigurationFile::Lines::join(QChar separator) const
{
    if (!m_listed && separator == QLatin1Char('\n'))
        return m_text;
    return list().join(separator);
}

bool PhpConfigurationFile::Lines::operator==(const QStringList& other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype i = 0; i < other.size(); ++i) {
        if (view(i) != other[i])
            return false;
    }
    return true;
}

namespace {

// Whether the line can be neither a section header nor a setting: blank, or a comment from its
// first character on. Most lines of a php.ini are; they are passed over without more work.
bool isBlankOrComment(QStringView line, qsizetype index)
{
    for (qsizetype i = markLength(line, index); i < line.size(); ++i) {
        const QChar c = line[i];
        if (isTrimmed(c))
            continue;
        return c == QLatin1Char(';') || c == QLatin1Char('#');
    }
    return true;
}

// The sections of the lines that `lineAt` hands out by index.
template <typename LineAt> PhpConfigurationFile::Content parseLines(qsizetype count, LineAt lineAt)
{
    PhpConfigurationFile::Content result;
    QString section = QStringLiteral("main");
    // The current section's settings; found again after each header, made with its first setting.
    PhpConfigurationFile::Section* settings = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView line = lineAt(i);
        if (isBlankOrComment(line, i))
            continue;
        if (auto header = headerOf(line, i)) {
            section = std::move(*header);
            settings = nullptr;
            continue;
        }
        if (auto setting = settingOf(line, i)) {
            if (!settings)
                settings = &result[section];
            settings->insert(std::move(setting->key), PhpConfigurationFile::ConfigValue{i, std::move(setting->value)});
        }
    }
    return result;
}

} // namespace

void PhpConfigurationFile::rebuildFrom(const QString& text)
{
    lines = Lines::of(text);
    QList<std::shared_ptr<PhpExtension>> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.view(i);
        if (PhpExtension::isExtensionLine(line))
            found.append(std::make_shared<PhpExtension>(container, line.toString(), filePath, i, this));
    }
    extensions = std::move(found);
    content = parseLines(lines.size(), [this](qsizetype i) { return lines.view(i); });
}

PhpConfigurationFile::Content PhpConfigurationFile::parse(const QStringList& lines)
{
    return parseLines(lines.size(), [&lines](qsizetype i) { return QStringView(lines[i]); });
}

QString PhpConfigurationFile::stripComments(const QString& line)
{
    return line.left(commentStart(line));
}

bool PhpConfigurationFile::has(const QString& key) const
{
    for (const Section& section : content)
        if (section.contains(key))
            return true;
    return false;
}

std::optional<PhpConfigurationFile::ConfigValue> PhpConfigurationFile::get(const QString& key) const
{
    std::optional<ConfigValue> found;
    for (const Section& section : content) {
        const auto it = section.constFind(key);
        if (it != section.cend() && (!found || it->lineIndex > found->lineIndex))
            found = *it;
    }
    return found;
}

QCoro::Task<> PhpConfigurationFile::replace(QString key, QString value)
{
    QPointer<PhpConfigurationFile> guard(this);
    auto task = IniFileEditQueue::enqueue(filePath, [guard, key, value]() -> QCoro::Task<> {
        if (!guard)
            return IniFileEditQueue::nothing();
        return guard->performReplacement(key, value);
    });
    pendingReplacement = task;
    co_await *task;
}

QCoro::Task<> PhpConfigurationFile::performReplacement(QString key, QString value)
{
    QPointer<PhpConfigurationFile> guard(this);
    QStringList written = co_await rewriteValue(container, filePath, key, value, phpBinary);
    if (!guard)
        co_return;
    lines = std::move(written);
    co_await reload();
}

QCoro::Task<> PhpConfigurationFile::reload()
{
    QPointer<PhpConfigurationFile> guard(this);
    std::shared_ptr<FileSystemProtocol> fs = container->filesystem;
    const QString path = filePath;
    auto read = [fs, path] { return fs->getStringFromFile(path); }; // named: see rewriteValue
    std::optional<QString> text;
    try {
        text = co_await runBlocking(read);
    } catch (...) {
        text.reset();
    }
    if (!guard)
        co_return;
    if (!text) {
        Log::warn(QStringLiteral("Could not reload PHP configuration file at: `") + filePath + QStringLiteral("`"));
        co_return;
    }
    rebuildFrom(*text);
}
