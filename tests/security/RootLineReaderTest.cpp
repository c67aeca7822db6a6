// What a line hands to root is read as /bin/sh reads it: every line the reader accepts means to the
// real shell what the reader thinks, every form it does not follow is refused, and on this
// computer nothing another user could make after the check reaches root.
#include "core/AlertableError.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "support/RunTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void makeProgram(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

QString shellRun(const QString& line, const QString& folder)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    EXPECT_TRUE(sh.waitForFinished(10000));
    return QString::fromUtf8(sh.readAll());
}

// Programs that note their name and every argument, one file per start (pipelines run at once).
class Fakes
{
public:
    Fakes()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        QDir().mkpath(bin());
        QDir().mkpath(records());
        for (const char* name : {"p1", "p2", "p3"})
            makeProgram(bin() + QLatin1Char('/') + QLatin1String(name),
                        "#!/bin/sh\nprintf '%s\\037' \"${0##*/}\" \"$@\" > '" + QFile::encodeName(records()) +
                            "/run.'$$\n");
    }
    QString root() const { return m_dir.path(); }
    QString bin() const { return m_dir.path() + QStringLiteral("/bin"); }
    QString records() const { return m_dir.path() + QStringLiteral("/records"); }

    // What the real shell started: each program's name and arguments, in a stable order.
    QList<QStringList> ranBy(const QString& line) const
    {
        QDir(records()).removeRecursively();
        QDir().mkpath(records());
        const QString said = shellRun(line, root());
        QList<QStringList> ran;
        QDirIterator it(records(), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QStringList words = QString::fromUtf8(file.readAll()).split(QChar(0x1f));
            words.removeLast(); // after the last separator
            ran << words;
        }
        std::sort(ran.begin(), ran.end());
        if (!said.isEmpty())
            ADD_FAILURE() << "the shell said: " << said.toStdString() << " for " << line.toStdString();
        return ran;
    }

private:
    QTemporaryDir m_dir;
};

// What the reader says runs: every command that is not a builtin, its program named as the fake
// names itself.
QList<QStringList> readerSays(const RootLine::Parsed& parsed)
{
    QList<QStringList> commands;
    for (QStringList command : parsed.commands) {
        if (command.first() == QLatin1String("export") || command.first() == QLatin1String("true"))
            continue;
        command[0] = command[0].section(QLatin1Char('/'), -1);
        commands << command;
    }
    std::sort(commands.begin(), commands.end());
    return commands;
}

std::string shown(const QList<QStringList>& commands)
{
    QStringList lines;
    for (const QStringList& command : commands)
        lines << QLatin1Char('[') + command.join(QStringLiteral("] [")) + QLatin1Char(']');
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Lines put together from words, quotes, descriptors and redirections: each one the reader accepts
// starts, in the real /bin/sh, exactly the programs with exactly the words the reader found.
TEST(RootLineReader, EveryAcceptedLineMeansToTheRealShellWhatTheReaderThinks)
{
    const Fakes fakes;
    const QString bin = fakes.bin();
    const QStringList programs{"'" + bin + "/p1'", bin + "/p2", "\"" + bin + "/p3\""};
    const QStringList words{"a",     "'b c'",  "\"d e\"", "f\\ g",   "'2'",   "2",       "x=y",     "--o=/p",
                            "'it'\\''s'", "\"q\\\"r\"", "\"s\\\\t\"", "a#b", "''",   "\"\"",    "--",      "'>'",
                            "\\>",   "\"|\"",  "'$HOME'", "\\$x",   "'a\nb'", "\"\\`\"", "3",       "'1'2"};
    const QStringList redirections{">/dev/null", "2>/dev/null", "2>&1", ">>/dev/null", "</dev/null", "1>&2",
                                   ">&2", "3</dev/null", "2>>'/dev/null'", "> '/dev/null'", "0<&-"};
    const QStringList separators{" && ", " ; ", ";", " | ", "\n", "&&"};

    QList<QString> lines{
        // The forms the program's own root lines take.
        "export HOME='/h' && export PATH='" + bin + ":/usr/bin:/bin' && p1 install && p2 trust",
        "'" + bin + "/p1' services stop 'php@8.2' && '" + bin + "/p2' --owner '0:0' --within '/x' '/x/y'",
        // Words glued to a redirection: only unquoted digits are a descriptor.
        programs[0] + " '2'>/dev/null x", programs[0] + " a2>/dev/null", programs[0] + " 2>/dev/null b",
        programs[0] + " '2'2>/dev/null", programs[0] + " \\2>/dev/null", programs[0] + " \"2\">/dev/null",
        // Line joins and escaped blanks.
        programs[0] + " a\\\nb c", programs[1] + " \"a\\\nb\"",
    };
    QRandomGenerator random(4040);
    auto pick = [&random](const QStringList& from) { return from[int(random.bounded(from.size()))]; };
    for (int n = 0; n < 300; ++n) {
        QString line;
        const int commands = 1 + int(random.bounded(3));
        for (int c = 0; c < commands; ++c) {
            if (c > 0)
                line += pick(separators);
            QString command = pick(programs);
            const int count = int(random.bounded(4));
            bool afterArgument = false;
            for (int w = 0; w < count; ++w) {
                // A redirection may follow an argument with no blank; nothing is glued after one (its
                // target would grow into a name in /dev), nor to the program (another name).
                if (random.bounded(4) == 0) {
                    const bool glued = afterArgument && random.bounded(2) == 0;
                    command += (glued ? QString() : QStringLiteral(" ")) + pick(redirections) + QStringLiteral(" ");
                    afterArgument = false;
                } else {
                    command += QStringLiteral(" ") + pick(words);
                    afterArgument = true;
                }
            }
            line += command;
        }
        lines << line;
    }

    int accepted = 0;
    for (const QString& line : lines) {
        RootLine::Parsed parsed;
        try {
            parsed = RootLine::parse(line);
        } catch (const PrivilegedLineRefused&) {
            continue;
        }
        ++accepted;
        EXPECT_EQ(shown(fakes.ranBy(line)), shown(readerSays(parsed))) << "the line: " << line.toStdString();
    }
    EXPECT_GE(accepted, 150);
}

// Each form the reader does not follow is refused. Beside each, what the real shell does with it,
// which an earlier reading took for something else.
TEST(RootLineReader, FormsTheShellReadsOtherwiseAreRefused)
{
    const Fakes fakes;
    const QString r = fakes.root();
    const QString bin = fakes.bin();
    // A program root would run from the working folder or from a folder a line names (it needs no
    // PATH to leave its mark).
    QDir().mkpath(r + "/evil");
    makeProgram(r + "/evil/p1", "#!/bin/sh\n: > '" + QFile::encodeName(r) + "/PWNED'\n");
    makeProgram(r + "/p1", "#!/bin/sh\n: > '" + QFile::encodeName(r) + "/PWNED'\n");

    struct Case
    {
        const char* what;
        QString line;
        bool shellRunsThePlant; // the real shell would run the program planted in evil/ or ./
    };
    const QList<Case> cases{
        {"a here-document with a path as its delimiter, whose text the shell expands",
         "cat <<" + r + "/end\n$('" + r + "/evil/p1')\n" + r + "/end", true},
        {"a here-document whose delimiter is quoted", "cat <<'EOF'\nx\nEOF", false},
        {"PATH set before the command decides which program runs", "PATH='" + r + "/evil' p1", true},
        {"any assignment before a command", "HOME='/x' '" + bin + "/p1'", false},
        {"an assignment alone changes the shell's PATH for what follows", "PATH='" + r + "/evil'; p1", true},
        {"an empty PATH entry is the working folder", "export PATH='/usr/bin:' && p1", true},
        {"an empty PATH entry in the middle", "export PATH='/usr/bin::/bin' && p1", true},
        {"a leading empty PATH entry", "export PATH=':/usr/bin' && p1", true},
        {"a relative PATH entry", "export PATH='evil:/usr/bin' && p1", true},
        {"a descriptor of two digits, which shells read differently", "'" + bin + "/p1' 10>/dev/null", false},
        {"a redirection to a descriptor the check cannot read", "'" + bin + "/p1' >&10", false},
        {"a redirection that opens for reading and writing", "'" + bin + "/p1' <>/dev/null", false},
        {"a clobbering redirection", "'" + bin + "/p1' >|/dev/null", false},
        {"a subshell", "('" + bin + "/p1')", false},
        {"a function whose body runs later", "f() ('" + r + "/evil/p1'); f", true},
        {"a reserved word", "if true; then '" + bin + "/p1'; fi", false},
        {"eval runs its words as a line", "eval \"'" + r + "/evil/p1'\"", true},
        {"exec", "exec '" + bin + "/p1'", false},
        {"command runs what follows", "command '" + bin + "/p1'", false},
        {"the dot reads a file as commands", ". '" + r + "/evil/p1'", true},
        {"a relative redirection target", "'" + bin + "/p1' > out", false},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(RootLine::parse(c.line), PrivilegedLineRefused) << c.what;
        if (c.shellRunsThePlant) {
            QFile::remove(r + "/PWNED");
            shellRun(c.line, r);
            EXPECT_TRUE(QFile::exists(r + "/PWNED")) << c.what << ": the shell did not run the plant; the row shows nothing";
        }
    }
    QFile::remove(r + "/PWNED");
}

namespace {

// The road with the prompt answered yes and the approved line really run by /bin/sh, as this
// test's user (root in CI); `beforeRun` is what happens between the last check and the run.
struct RunningAdministrator : PrivilegedCommandRunner
{
    std::function<void()> beforeRun;
    QStringList ran;

protected:
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason) override
    {
        if (beforeRun)
            beforeRun();
        ran << line;
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        sh.waitForFinished(10000);
        co_return QString::fromUtf8(sh.readAll());
    }
};

bool asOtherUser(const QString& script)
{
    QProcess setpriv;
    setpriv.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                              QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"),
                                              QStringLiteral("-c"), script});
    return setpriv.waitForFinished(10000) && setpriv.exitCode() == 0;
}

} // namespace

// Another user (uid 65534) makes what a line names once the checks are done: a program, a file a
// program writes to, a redirection's target. On this computer a name that does not exist yet in
// a folder others can add to never reaches the approval; in a folder only root or the user can
// write, the line that makes it runs.
TEST(RootLineOnThisComputer, ANameAnotherUserMakesAfterTheCheckNeverRunsAsRoot)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "another user's plant needs root to act as that user";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    QTemporaryDir dir;
    const QString r = dir.path();
    ::chmod(QFile::encodeName(r).constData(), 0755);
    const QString open = r + "/open"; // like /tmp: anyone adds, nobody replaces another's entry
    const QString safe = r + "/safe";
    QDir().mkpath(open);
    QDir().mkpath(safe);
    ::chmod(QFile::encodeName(open).constData(), 01777);
    ::chmod(QFile::encodeName(safe).constData(), 0755);
    const QString victim = safe + "/victim";
    const QString pwned = r + "/PWNED";

    struct Case
    {
        const char* what;
        QString line;
        QString plant; // run as uid 65534 right before root runs the line
    };
    const QList<Case> cases{
        {"a program that does not exist yet", "'" + open + "/valet' trust",
         "printf '#!/bin/sh\\ntouch " + pwned + "\\n' > " + open + "/valet && chmod 755 " + open + "/valet"},
        {"a file root copies to", "'/bin/cp' '/etc/hostname' '" + open + "/copy'", "ln -s " + victim + " " + open + "/copy"},
        {"a redirection's target", "true > '" + open + "/out'", "ln -s " + victim + " " + open + "/out"},
        {"a program below a folder that does not exist yet", "'" + open + "/bin/valet' trust",
         "mkdir " + open + "/bin && printf '#!/bin/sh\\ntouch " + pwned + "\\n' > " + open +
             "/bin/valet && chmod 755 " + open + "/bin/valet"},
    };
    for (const Case& c : cases) {
        QDir(open).removeRecursively();
        QDir().mkpath(open);
        ::chmod(QFile::encodeName(open).constData(), 01777);
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("root's own\n");
        file.close();
        QFile::remove(pwned);

        RunningAdministrator road;
        road.beforeRun = [&] { EXPECT_TRUE(asOtherUser(c.plant)) << c.what; };
        EXPECT_THROW(kwtest::runTask(road.run(c.line, PrivilegedCommandReason::valetTrust)), PrivilegedLineRefused)
            << c.what;
        EXPECT_TRUE(road.ran.isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(pwned)) << c.what;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "root's own\n") << c.what;
        file.close();
    }

    // Made inside a folder only root (or the user) can write: nobody else can be first.
    RunningAdministrator road;
    EXPECT_NO_THROW(kwtest::runTask(road.run("true > '" + safe + "/made'", PrivilegedCommandReason::valetTrust)));
    EXPECT_TRUE(QFile::exists(safe + "/made"));
    // A program must be a regular file that is there.
    EXPECT_THROW(kwtest::runTask(road.run("'" + safe + "' trust", PrivilegedCommandReason::valetTrust)),
                 PrivilegedLineRefused);
    EXPECT_THROW(kwtest::runTask(road.run("'" + safe + "/missing' trust", PrivilegedCommandReason::valetTrust)),
                 PrivilegedLineRefused);
}
