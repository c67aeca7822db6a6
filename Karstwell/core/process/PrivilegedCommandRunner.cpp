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
#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

QString PrivilegedLineRefused::getErrorMessageKey() const
{
    return QStringLiteral("alert.errors.homebrew_permissions.applescript_returned_nil");
}

QString PrivilegedLineRefused::descriptionText() const
{
    return message();
}

void PrivilegedLineRefused::present() const
{
    KwAlert()
        .withInformation(titleText(), descriptionText(), QString())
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
    return c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('\n');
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

// The builtins whose effect the reader knows: none starts another program or reads a file.
const QSet<QString>& builtins()
{
    static const QSet<QString> names{QStringLiteral("export"), QStringLiteral("cd"),    QStringLiteral("true"),
                                     QStringLiteral("false"),  QStringLiteral("exit"),  QStringLiteral("umask"),
                                     QStringLiteral("set"),    QStringLiteral(":"),     QStringLiteral("printf"),
                                     QStringLiteral("echo"),   QStringLiteral("test"),  QStringLiteral("[")};
    return names;
}

// What sh reads as grammar or runs as a builtin of its own, which the reader does not follow:
// reserved words, and builtins that run or read commands, define names or change what a later
// word means. Such a word where a command starts would be looked up as a program otherwise.
const QSet<QString>& notFollowed()
{
    static const QSet<QString> names{
        QStringLiteral("if"),       QStringLiteral("then"),    QStringLiteral("else"),     QStringLiteral("elif"),
        QStringLiteral("fi"),       QStringLiteral("do"),      QStringLiteral("done"),     QStringLiteral("case"),
        QStringLiteral("esac"),     QStringLiteral("while"),   QStringLiteral("until"),    QStringLiteral("for"),
        QStringLiteral("in"),       QStringLiteral("function"), QStringLiteral("select"),  QStringLiteral("time"),
        QStringLiteral("[["),       QStringLiteral("]]"),      QStringLiteral("eval"),     QStringLiteral("exec"),
        QStringLiteral("command"),  QStringLiteral("."),       QStringLiteral("source"),   QStringLiteral("alias"),
        QStringLiteral("unalias"),  QStringLiteral("trap"),    QStringLiteral("read"),     QStringLiteral("readonly"),
        QStringLiteral("local"),    QStringLiteral("unset"),   QStringLiteral("shift"),    QStringLiteral("return"),
        QStringLiteral("break"),    QStringLiteral("continue"), QStringLiteral("hash"),    QStringLiteral("type"),
        QStringLiteral("getopts"),  QStringLiteral("wait"),    QStringLiteral("jobs"),     QStringLiteral("fg"),
        QStringLiteral("bg"),       QStringLiteral("kill"),    QStringLiteral("ulimit"),   QStringLiteral("times"),
        QStringLiteral("fc"),       QStringLiteral("newgrp"),  QStringLiteral("builtin"),  QStringLiteral("enable"),
        QStringLiteral("declare"),  QStringLiteral("typeset"), QStringLiteral("let"),      QStringLiteral("pwd")};
    return names;
}

struct Words
{
    QList<QStringList> commands;
    QStringList redirectTargets;
};

// Splits the line into commands and words as sh does, refusing every form whose meaning to sh
// the reader does not follow exactly.
Words split(const QString& line)
{
    Words result;
    QStringList command;
    QString word;
    bool inWord = false;
    bool quoted = false; // some part of the word was quoted or escaped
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
        quoted = false;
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
            quoted = true;
            i = close;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            quoted = true;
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
            // A backslash before a line end joins the lines; before anything else it quotes it.
            if (line[i] != QLatin1Char('\n')) {
                word += line[i];
                inWord = true;
                quoted = true;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            endWord();
        } else if (isSeparator(c)) {
            endCommand();
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            refuse(QStringLiteral("\"%1\": a subshell or a function, which the check does not follow").arg(c));
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            if (redirectNext)
                refuse(QStringLiteral("a redirection without a target"));
            // Only a word of unquoted digits right before the operator is its descriptor ("2>");
            // a quoted one ("'2'>") is an argument, as sh reads it. Shells differ on more digits.
            bool digits = inWord && !quoted && !word.isEmpty();
            for (QChar d : word)
                digits = digits && d.isDigit();
            if (digits && word.size() > 1)
                refuse(QStringLiteral("the descriptor `%1`, which shells read differently").arg(word));
            if (digits) {
                word.clear();
                inWord = false;
            } else {
                endWord();
            }
            const QChar next = i + 1 < size ? line[i + 1] : QChar();
            if (c == QLatin1Char('<') && next == QLatin1Char('<'))
                refuse(QStringLiteral("a here-document, whose text the shell expands"));
            if (next == QLatin1Char('|') || (c == QLatin1Char('<') && next == QLatin1Char('>')))
                refuse(QStringLiteral("the redirection \"%1%2\"").arg(c, next));
            if (c == QLatin1Char('>') && next == QLatin1Char('>'))
                ++i;
            if (i + 1 < size && line[i + 1] == QLatin1Char('&')) {
                // ">&1", "<&0", ">&-": another descriptor, not a file.
                ++i;
                const QChar target = i + 1 < size ? line[i + 1] : QChar();
                const QChar after = i + 2 < size ? line[i + 2] : QChar();
                const bool ends = after.isNull() || after == QLatin1Char(' ') || after == QLatin1Char('\t') ||
                                  isSeparator(after);
                if (!((target.isDigit() && target.unicode() < 128) || target == QLatin1Char('-')) || !ends)
                    refuse(QStringLiteral("a redirection that cannot be checked"));
                ++i;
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

// The folders of a PATH value; an empty entry (the working folder to sh) or a relative one is
// refused.
QStringList searchFolders(const QString& value)
{
    QStringList folders;
    for (const QString& folder : value.split(QLatin1Char(':'))) {
        if (folder.isEmpty())
            refuse(QStringLiteral("an empty PATH entry, which sh reads as the working folder"));
        if (!folder.startsWith(QLatin1Char('/')))
            refuse(QStringLiteral("the PATH entry `%1` is not an absolute path").arg(folder));
        folders << folder;
    }
    return folders;
}

// How a path that does not exist yet could come to be: the folder it would be made in (the
// deepest part that exists), and whether anyone but its owner can add to it.
struct MissingPath
{
    QString folder;
    bool othersCanAdd = false;
};

std::optional<MissingPath> missingPath(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return std::nullopt;
    QString folder = path;
    while (folder.size() > 1) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            return MissingPath{folder, !S_ISDIR(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0};
    }
    return MissingPath{QStringLiteral("/"), false};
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
        const QString program = command.first();
        // NAME=value before a command sets what the command (and, alone, the shell) sees: PATH
        // there would decide which program runs. Only `export` sets a variable here.
        if (!assignedName(program).isEmpty())
            refuse(QStringLiteral("the assignment `%1` before a command").arg(program));
        if (notFollowed().contains(program))
            refuse(QStringLiteral("`%1`, which the shell reads in a way the check does not follow").arg(program));
        for (qsizetype i = 1; i < command.size(); ++i)
            addPaths(command[i], parsed.paths);
        if (program == QLatin1String("export")) {
            for (qsizetype i = 1; i < command.size(); ++i)
                if (assignedName(command[i]) == QLatin1String("PATH"))
                    searchPath = searchFolders(command[i].mid(5));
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

QStringList refusals(const QString& line, uid_t user, Checks checks)
{
    Parsed parsed;
    try {
        parsed = parse(line);
    } catch (const PrivilegedLineRefused& refused) {
        return {refused.message()};
    }
    QStringList result;
    const QString refused = QStringLiteral("Refused to run with administrator rights: ");
    if (checks == Checks::thisComputer) {
        // Root runs only what is there now: a program that does not exist yet, or a path in a
        // folder others can add to, could be made by someone else after this check.
        for (const QString& program : parsed.programs) {
            struct stat info;
            if (::stat(QFile::encodeName(program).constData(), &info) != 0)
                result << refused + QStringLiteral("the program `%1` does not exist.").arg(program);
            else if (!S_ISREG(info.st_mode))
                result << refused + QStringLiteral("the program `%1` is not a regular file.").arg(program);
        }
        for (const QString& path : parsed.paths)
            if (const auto missing = missingPath(path); missing && missing->othersCanAdd)
                result << refused + QStringLiteral("`%1` does not exist, and others can make it in `%2`.")
                                        .arg(path, missing->folder);
    }
    for (const QString& path : parsed.paths) {
        if (const auto fault = platform::pathChainFault(path, user))
            result << refused + QStringLiteral("`%1` %2 (on the way to `%3`).").arg(fault->path, fault->reason, path);
    }
    result.removeDuplicates();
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

namespace {
std::atomic<long long> ownerOverride{-1};
} // namespace

uid_t PrivilegedCommandRunner::owner()
{
    const long long uid = ownerOverride.load();
    return uid >= 0 ? static_cast<uid_t>(uid) : ::getuid();
}

void PrivilegedCommandRunner::setOwnerForTesting(std::optional<uid_t> uid)
{
    ownerOverride = uid ? static_cast<long long>(*uid) : -1;
}

QCoro::Task<bool> PrivilegedCommandRunner::approve(PrivilegedCommandReason reason, QString line)
{
    (void)reason;
    (void)line;
    co_return true;
}

QCoro::Task<QString> PrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    const RootLine::Checks checks =
        runsOnThisComputer() ? RootLine::Checks::thisComputer : RootLine::Checks::describedMachine;
    QStringList refused = RootLine::refusals(line, owner(), checks);
    if (!refused.isEmpty()) {
        Log::err(refused.join(QLatin1Char('\n')));
        throw PrivilegedLineRefused(refused.join(QLatin1Char('\n')));
    }
    const RootRunScope running;
    const bool approved = co_await approve(reason, line);
    if (!approved) {
        Log::info("The line was not approved; nothing ran as root.");
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    }
    // Checked again: the approval window may have been open for a long time.
    refused = RootLine::refusals(line, owner(), checks);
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
