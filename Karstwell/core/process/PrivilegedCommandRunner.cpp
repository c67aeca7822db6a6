#include "core/process/PrivilegedCommandRunner.h"

#include "core/process/QuitHold.h"
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/settings/Localization.h"
#include "KwAlert/KwAlert.h"
#include "platform/AdministratorRoad.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QSet>
#include <unistd.h>

QString PrivilegedLineRefused::getErrorMessageKey() const
{
    return QStringLiteral("alert.errors.homebrew_permissions.applescript_returned_nil");
}

void PrivilegedLineRefused::present() const
{
    KwAlert()
        .withInformation(localized(getErrorMessageKey() + QStringLiteral(".title")), message(), QString())
        .withPrimary(localized(QStringLiteral("generic.ok")), KwAlert::closeWith(KwAlert::firstButton))
        .show(KwAlertUrgency::bringToFront);
}

namespace RootLine {

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw PrivilegedLineRefused(QStringLiteral("Refused to run with administrator rights: %1").arg(why));
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('(') ||
           c == QLatin1Char(')') || c == QLatin1Char('\n');
}

bool isName(const QString& text)
{
    if (text.isEmpty() || !(text[0].isLetter() || text[0] == QLatin1Char('_')) || text[0].unicode() > 127)
        return false;
    for (QChar c : text)
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    return true;
}

// NAME=value: the name, or empty when the word is not an assignment.
QString assignedName(const QString& word)
{
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    return equals > 0 && isName(word.left(equals)) ? word.left(equals) : QString();
}

const QSet<QString>& builtins()
{
    static const QSet<QString> names{QStringLiteral("export"), QStringLiteral("cd"),    QStringLiteral("true"),
                                     QStringLiteral("false"),  QStringLiteral("exit"),  QStringLiteral("umask"),
                                     QStringLiteral("set"),    QStringLiteral(":"),     QStringLiteral("printf"),
                                     QStringLiteral("echo"),   QStringLiteral("test"),  QStringLiteral("[")};
    return names;
}

struct Words
{
    QList<QStringList> commands;
    QStringList redirectTargets;
};

Words split(const QString& line)
{
    Words result;
    QStringList command;
    QString word;
    bool inWord = false;
    bool redirectNext = false;
    auto endWord = [&] {
        if (!inWord)
            return;
        if (redirectNext) {
            result.redirectTargets << word;
            redirectNext = false;
        } else {
            command << word;
        }
        word.clear();
        inWord = false;
    };
    auto endCommand = [&] {
        endWord();
        if (redirectNext)
            refuse(QStringLiteral("a redirection without a target"));
        if (!command.isEmpty())
            result.commands << command;
        command.clear();
    };
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype close = line.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                refuse(QStringLiteral("an unclosed quote"));
            word += line.mid(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            qsizetype j = i + 1;
            for (; j < size && line[j] != QLatin1Char('"'); ++j) {
                const QChar d = line[j];
                if (d == QLatin1Char('$') || d == QLatin1Char('`'))
                    refuse(QStringLiteral("\"%1\" inside double quotes is expanded by the shell").arg(d));
                if (d == QLatin1Char('\\') && j + 1 < size &&
                    QStringLiteral("$`\"\\\n").contains(line[j + 1])) {
                    ++j;
                    if (line[j] != QLatin1Char('\n'))
                        word += line[j];
                    continue;
                }
                word += d;
            }
            if (j >= size)
                refuse(QStringLiteral("an unclosed quote"));
            i = j;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= size)
                refuse(QStringLiteral("a line ending in \"\\\""));
            ++i;
            if (line[i] != QLatin1Char('\n')) {
                word += line[i];
                inWord = true;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            endWord();
        } else if (isSeparator(c)) {
            endCommand();
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            // "2>", ">>", ">&1", "<": a number right before is the descriptor, not a word.
            bool descriptor = inWord && !word.isEmpty();
            for (QChar d : word)
                descriptor = descriptor && d.isDigit();
            if (inWord && !descriptor)
                endWord();
            word.clear();
            inWord = false;
            if (i + 1 < size && (line[i + 1] == QLatin1Char('>') || line[i + 1] == QLatin1Char('<')))
                ++i;
            if (i + 1 < size && line[i + 1] == QLatin1Char('&')) {
                ++i;
                // ">&1", ">&-": a descriptor, not a file.
                qsizetype j = i + 1;
                while (j < size && (line[j].isDigit() || line[j] == QLatin1Char('-')))
                    ++j;
                if (j == i + 1)
                    refuse(QStringLiteral("a redirection that cannot be checked"));
                i = j - 1;
                continue;
            }
            redirectNext = true;
        } else if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('*') ||
                   c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('{') ||
                   c == QLatin1Char('}') || c == QLatin1Char('!') || c == QLatin1Char('~') ||
                   (c == QLatin1Char('#') && !inWord)) {
            refuse(QStringLiteral("\"%1\" is expanded by the shell").arg(c));
        } else {
            word += c;
            inWord = true;
        }
    }
    endCommand();
    return result;
}

void addPaths(const QString& word, QStringList& paths)
{
    auto add = [&paths](const QString& path) {
        if (path.startsWith(QLatin1Char('/')) && !paths.contains(path))
            paths << path;
    };
    if (word.startsWith(QLatin1Char('/'))) {
        add(word);
        return;
    }
    // NAME=value and --option=value: every absolute piece of the value (a PATH has several).
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    if (equals > 0)
        for (const QString& piece : word.mid(equals + 1).split(QLatin1Char(':')))
            add(piece);
}

QString findProgram(const QString& name, const QStringList& searchPath)
{
    for (const QString& folder : searchPath) {
        const QString candidate = folder + QLatin1Char('/') + name;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return QString();
}

} // namespace

QStringList rootSearchPath()
{
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")};
}

Parsed parse(const QString& line)
{
    if (line.trimmed().isEmpty())
        refuse(QStringLiteral("an empty line"));
    if (line.contains(QChar(0)))
        refuse(QStringLiteral("a line holding a NUL character"));
    const Words words = split(line);
    Parsed parsed;
    parsed.commands = words.commands;
    QStringList searchPath = rootSearchPath();
    for (const QString& target : words.redirectTargets) {
        if (!target.startsWith(QLatin1Char('/')))
            refuse(QStringLiteral("the redirection target `%1` is not an absolute path").arg(target));
        addPaths(target, parsed.paths);
    }
    for (const QStringList& command : words.commands) {
        qsizetype first = 0;
        // Leading NAME=value words set the environment of the command.
        while (first < command.size() && !assignedName(command[first]).isEmpty()) {
            addPaths(command[first], parsed.paths);
            ++first;
        }
        if (first >= command.size())
            continue;
        const QString program = command[first];
        for (qsizetype i = first + 1; i < command.size(); ++i)
            addPaths(command[i], parsed.paths);
        if (program == QLatin1String("export")) {
            for (qsizetype i = first + 1; i < command.size(); ++i)
                if (assignedName(command[i]) == QLatin1String("PATH")) {
                    searchPath.clear();
                    for (const QString& folder : command[i].mid(5).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
                        if (!folder.startsWith(QLatin1Char('/')))
                            refuse(QStringLiteral("the PATH entry `%1` is not an absolute path").arg(folder));
                        searchPath << folder;
                    }
                }
            continue;
        }
        if (builtins().contains(program))
            continue;
        if (program.contains(QLatin1Char('/'))) {
            if (!program.startsWith(QLatin1Char('/')))
                refuse(QStringLiteral("the program `%1` is not an absolute path").arg(program));
            parsed.programs << program;
            addPaths(program, parsed.paths);
            continue;
        }
        const QString found = findProgram(program, searchPath);
        if (found.isEmpty())
            refuse(QStringLiteral("the program `%1` was not found").arg(program));
        parsed.programs << found;
        addPaths(found, parsed.paths);
    }
    return parsed;
}

QStringList refusals(const QString& line, uid_t user)
{
    Parsed parsed;
    try {
        parsed = parse(line);
    } catch (const PrivilegedLineRefused& refused) {
        return {refused.message()};
    }
    QStringList result;
    for (const QString& path : parsed.paths) {
        if (const auto fault = platform::pathChainFault(path, user))
            result << QStringLiteral("Refused to run with administrator rights: `%1` %2 (on the way to `%3`).")
                          .arg(fault->path, fault->reason, path);
    }
    return result;
}

} // namespace RootLine

namespace {

int runsInFlight = 0;

// A quit waits while a line is approved or runs as root, and happens once the last one has ended,
// so the program never goes away in the middle of a privileged step.
struct RootRunScope
{
    RootRunScope() { ++runsInFlight; }
    ~RootRunScope() { --runsInFlight; }
    QuitHold hold{QStringLiteral("quit.waits_for.root_step")};
};

} // namespace

bool PrivilegedCommandRunner::isRunning()
{
    return runsInFlight > 0;
}

uid_t PrivilegedCommandRunner::owner()
{
    return ::getuid();
}

QCoro::Task<bool> PrivilegedCommandRunner::approve(PrivilegedCommandReason reason, QString line)
{
    (void)reason;
    (void)line;
    co_return true;
}

QCoro::Task<QString> PrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    QStringList refused = RootLine::refusals(line, owner());
    if (!refused.isEmpty()) {
        Log::err(refused.join(QLatin1Char('\n')));
        throw PrivilegedLineRefused(refused.join(QLatin1Char('\n')));
    }
    const RootRunScope running;
    const bool approved = co_await approve(reason, line);
    if (!approved)
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    // Checked again: the approval window may have been open for a long time.
    refused = RootLine::refusals(line, owner());
    if (!refused.isEmpty()) {
        Log::err(refused.join(QLatin1Char('\n')));
        throw PrivilegedLineRefused(refused.join(QLatin1Char('\n')));
    }
    QString output = co_await execute(std::move(line), reason);
    co_return output;
}

QCoro::Task<QString> PrivilegedCommandRunner::runIn(Container* container, QString line, PrivilegedCommandReason reason)
{
    std::shared_ptr<PrivilegedCommandRunner> runner = container ? container->privilegedCommandRunner : nullptr;
    if (!runner) {
        Log::err("No administrator road is set up; nothing runs as root.");
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
    }
    QString output = co_await runner->run(std::move(line), reason);
    co_return output;
}
