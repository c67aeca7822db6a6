// Every road to root refuses a line that points root at something another user could change, and
// checks again after the approval; every line builder keeps hostile text inside one word.
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "homebrew/OnboardingCommands.h"
#include "platform/AdministratorRoad.h"
#include "support/InMemoryMachine.h"
#include "support/SystemShell.h"
#include "core/files/Paths.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetSite.h"
#include "support/RecordingAdministrator.h"
#include "support/RunTask.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Reason = PrivilegedCommandReason;

namespace {

constexpr uid_t otherUid = 4321;

void makeFolder(const QString& path, int mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void makeProgram(const QString& path, int mode = 0755, const QByteArray& body = "#!/bin/sh\nexit 0\n")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void own(const QString& path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

// Always approves, and notes what it was shown.
struct Approving : PrivilegedCommandApprovalPresenting
{
    QStringList shown;
    QCoro::Task<bool> present(Reason, QString line) override
    {
        shown << line;
        co_return true;
    }
};

// One road to root as the program has it, with what ran (or was shown) observable.
struct Road
{
    const char* name;
    std::function<std::shared_ptr<PrivilegedCommandRunner>(kwtest::InMemoryMachine&)> make;
};

// Whether the road let the line through to its run.
enum class Outcome { ran, refused };

Outcome runOn(PrivilegedCommandRunner& runner, const QString& line)
{
    try {
        kwtest::runTask(runner.run(line, Reason::valetTrust));
    } catch (const PrivilegedLineRefused&) {
        return Outcome::refused;
    }
    return Outcome::ran;
}

std::vector<Road> roads()
{
    return {
        {"the road's own checks",
         [](kwtest::InMemoryMachine&) { return std::make_shared<kwtest::RecordingAdministrator>(); }},
        {"the interface test runner",
         [](kwtest::InMemoryMachine&) {
             return std::make_shared<UITestPrivilegedCommandRunner>(std::make_shared<Approving>(), QString());
         }},
        {"the administrator double of a test configuration",
         [](kwtest::InMemoryMachine& machine) {
             return std::make_shared<RealPrivilegedCommandRunner>(machine.container.get(), std::make_shared<Approving>());
         }},
    };
}

class RootRoad : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    bool canChangeOwners() const { return ::getuid() == 0; }
};

} // namespace

TEST_F(RootRoad, ThePathLayoutsOthersCouldChangeAreRefusedOnEveryRoad)
{
    const QString r = root();
    makeFolder(r + "/safe", 0755);
    makeProgram(r + "/safe/valet");
    makeFolder(r + "/open", 0777);
    makeProgram(r + "/open/valet");
    makeFolder(r + "/gp", 0777);
    makeFolder(r + "/gp/parent", 0755);
    makeProgram(r + "/gp/parent/valet");
    makeFolder(r + "/group", 0775);
    makeProgram(r + "/group/valet");
    makeFolder(r + "/sticky", 01777);
    makeProgram(r + "/sticky/valet");
    ASSERT_EQ(::symlink(QFile::encodeName(r + "/open/valet").constData(),
                        QFile::encodeName(r + "/safe/link").constData()),
              0);
    makeFolder(r + "/open dir", 0777);
    makeProgram(r + "/open dir/my valet");
    makeProgram(r + "/safe/writable", 0777);

    struct Case
    {
        QString line;
        Outcome expected;
        bool needsOwners = false;
    };
    QList<Case> cases{
        {"'" + r + "/safe/valet' trust", Outcome::ran},
        {"'" + r + "/sticky/valet' trust", Outcome::ran}, // sticky, like /tmp: nobody replaces it
        {"'" + r + "/safe/valet' trust 2>/dev/null", Outcome::ran}, // a device is no file to replace
        {"'" + r + "/gp/parent/valet' trust", Outcome::refused},   // a world-writable grandparent
        {"'" + r + "/safe/link' trust", Outcome::refused},         // a link into a 0777 folder
        {"'" + r + "/open dir/my valet' trust", Outcome::refused}, // quoted, with a blank
        {"'" + r + "/group/valet' trust", Outcome::refused},       // a group-writable folder
        {"'" + r + "/safe/writable'", Outcome::refused},           // a file others can write
        {"export PATH='" + r + "/open' && valet trust", Outcome::refused}, // found on a PATH in such a folder
        {"chown -R -P 'a:b' '" + r + "/open/valet'", Outcome::refused},    // an argument, not only the program
        {"true > '" + r + "/open/out'", Outcome::refused},                 // a redirection target
        {"'" + r + "/safe/valet' \"$(id)\"", Outcome::refused},
        {"'" + r + "/safe/valet' `id`", Outcome::refused},
        {"'" + r + "/safe/valet' ~/x", Outcome::refused},
        {"'" + r + "/safe/valet' *", Outcome::refused},
        {"no-such-program-anywhere trust", Outcome::refused},
        {"./valet trust", Outcome::refused},
    };
    if (canChangeOwners()) {
        makeProgram(r + "/safe/foreign");
        own(r + "/safe/foreign", otherUid);
        makeFolder(r + "/theirs", 0755);
        makeProgram(r + "/theirs/valet");
        own(r + "/theirs", otherUid);
        cases << Case{"'" + r + "/safe/foreign' trust", Outcome::refused, true};  // a file of another user
        cases << Case{"'" + r + "/theirs/valet' trust", Outcome::refused, true};  // in a folder of another user
    }
    for (const Road& road : roads()) {
        for (const Case& c : cases) {
            kwtest::InMemoryMachine machine;
            const auto runner = road.make(machine);
            EXPECT_EQ(runOn(*runner, c.line), c.expected) << road.name << ": " << c.line.toStdString();
        }
    }
}

// Root is handed the folder a link leads to (then walked), never the link the user controls.
TEST_F(RootRoad, ALinkIsResolvedBeforeRootIsPointedAtIt)
{
    const QString r = root();
    makeFolder(r + "/Cellar/php/8.3/bin", 0755);
    makeFolder(r + "/opt", 0755);
    ASSERT_EQ(::symlink("../Cellar/php/8.3", QFile::encodeName(r + "/opt/php").constData()), 0);
    EXPECT_EQ(platform::resolvedPath(r + "/opt/php/bin"), QDir(r).canonicalPath() + "/Cellar/php/8.3/bin");
    // What does not exist yet is kept as written below the deepest part that does.
    EXPECT_EQ(platform::resolvedPath(r + "/opt/php/missing/x"), QDir(r).canonicalPath() + "/Cellar/php/8.3/missing/x");
    EXPECT_EQ(platform::resolvedPath("/no/such/path"), "/no/such/path");
}

TEST_F(RootRoad, AProgramSwappedWhileTheApprovalWasOpenIsRefusedBeforeItRuns)
{
    const QString r = root();
    struct Case
    {
        const char* what;
        std::function<void(const QString& folder, const QString& program)> swap;
        bool needsOwners;
    } cases[] = {
        {"its folder opened to everyone",
         [](const QString& folder, const QString&) { ::chmod(QFile::encodeName(folder).constData(), 0777); }, false},
        {"replaced by a link into an open folder",
         [r](const QString&, const QString& program) {
             makeFolder(r + "/elsewhere", 0777);
             makeProgram(r + "/elsewhere/valet");
             QFile::remove(program);
             ::symlink(QFile::encodeName(r + "/elsewhere/valet").constData(), QFile::encodeName(program).constData());
         },
         false},
        {"given to another user", [](const QString&, const QString& program) { own(program, otherUid); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.needsOwners && !canChangeOwners())
            continue;
        const QString folder = r + QStringLiteral("/swap%1").arg(n++);
        makeFolder(folder, 0755);
        const QString program = folder + "/valet";
        makeProgram(program);
        auto runner = std::make_shared<kwtest::RecordingAdministrator>();
        runner->approval = [&](const QString&) {
            c.swap(folder, program);
            return true;
        };
        EXPECT_EQ(runOn(*runner, "'" + program + "' trust"), Outcome::refused) << c.what;
        EXPECT_TRUE(runner->lines.isEmpty()) << c.what << ": nothing ran";
    }
}

TEST_F(RootRoad, TheLineIsReadAsTheShellReadsIt)
{
    struct Case
    {
        QString line;
        QList<QStringList> commands;
    } cases[] = {
        {"'/a b/valet' trust && chown -R -P 'u:g' \"/c d\"", {{"/a b/valet", "trust"}, {"chown", "-R", "-P", "u:g", "/c d"}}},
        {"export HOME='/h' PATH='/x:/y' && '/v' install", {{"export", "HOME=/h", "PATH=/x:/y"}, {"/v", "install"}}},
        {"echo a\\ b 'it'\\''s' x;true|echo z", {{"echo", "a b", "it's", "x"}, {"true"}, {"echo", "z"}}},
        {"rm -f '/p' 2>/dev/null", {{"rm", "-f", "/p"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RootLine::parse(c.line).commands, c.commands) << c.line.toStdString();
    // Every absolute path is walked: programs, arguments, PATH entries and redirection targets.
    const RootLine::Parsed parsed = RootLine::parse("export PATH='/x:/y' && '/p/q' '/r' --o=/s > '/t'");
    QStringList paths = parsed.paths;
    paths.sort();
    EXPECT_EQ(paths, QStringList({"/p/q", "/r", "/s", "/t", "/x", "/y"}));
    // A bare program is looked for on the PATH the line exports.
    EXPECT_EQ(RootLine::parse("export PATH='/usr/bin:/bin' && chown a '/b'").programs.first(), "/usr/bin/chown");
    for (const char* refused : {"", "echo \"$HOME\"", "echo $(id)", "echo 'a", "cat <<EOF", "echo {a,b}", "! true"})
        EXPECT_THROW(RootLine::parse(QString::fromUtf8(refused)), PrivilegedLineRefused) << refused;
}

// Hostile text in every path a line builder takes: run by the real /bin/sh, each fake program
// receives exactly its words, and nothing the text says is done.
TEST_F(RootRoad, HostilePathsStayOneWordThroughEveryLineBuilderOnTheRealShell)
{
    const QStringList corpus{"a b",         "it's",      "$(touch PWNED)", "`touch PWNED`", "x;touch PWNED",
                             "x && touch PWNED", "x|touch PWNED", "x\ntouch PWNED", "--help", "*",
                             "~",           "\"q\"",     "back\\slash",    "tab\there",     "ünï"};
    const QString r = root();
    const QString record = r + "/record";
    // Each fake notes its name, every argument on a line of its own, and HOME.
    auto fake = [&](const QString& path) {
        makeProgram(path, 0755,
                    "#!/bin/sh\n{ printf '%s\\n' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
                    " printf 'HOME=%s\\n' \"$HOME\"; } >> '" +
                        record.toUtf8() + "'\n");
    };
    auto run = [&](const QString& line) {
        QFile::remove(record);
        QProcess sh;
        sh.setWorkingDirectory(r);
        sh.start("/bin/sh", {"-c", line});
        EXPECT_TRUE(sh.waitForFinished(10000));
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    int n = 0;
    for (const QString& hostile : corpus) {
        const QString folder = r + QStringLiteral("/%1/").arg(n++) + hostile;
        ASSERT_TRUE(QDir().mkpath(folder)) << hostile.toStdString();
        for (const char* name : {"brew", "composer", "valet"})
            fake(folder + "/" + name);

        EXPECT_EQ(run(OnboardingCommands::installPhpAndComposer(folder + "/brew")),
                  "brew\n[install]\n[mirelkin/php/php]\nHOME=" + QDir::homePath() + "\nbrew\n[install]\n[composer]\nHOME=" +
                      QDir::homePath() + "\n")
            << hostile.toStdString();
        EXPECT_EQ(run(OnboardingCommands::installValet(folder + "/composer", folder + "/brew").join(" && ")),
                  "composer\n[global]\n[require]\n[laravel/valet]\nHOME=" + QDir::homePath() +
                      "\nbrew\n[install]\n[dnsmasq]\n[nginx]\nHOME=" + QDir::homePath() + "\n")
            << hostile.toStdString();
        EXPECT_EQ(run(OnboardingCommands::valetAsAdministrator(folder + "/valet", {"install", "trust"}, folder, folder)),
                  "valet\n[install]\nHOME=" + folder + "\nvalet\n[trust]\nHOME=" + folder + "\n")
            << hostile.toStdString();
        EXPECT_FALSE(QFile::exists(r + "/PWNED")) << hostile.toStdString();
    }
}

// Quitting while a line is being approved or run as root waits for it, then quits.
TEST_F(RootRoad, AQuitWhileALineRunsAsRootWaitsForItsEnd)
{
    struct Counter : QObject
    {
        int quits = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
                ++quits;
                return true; // the test's own loop goes on
            }
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    auto runner = std::make_shared<kwtest::RecordingAdministrator>();
    int quitsWhileRunning = -1;
    runner->approval = [&](const QString&) {
        EXPECT_TRUE(PrivilegedCommandRunner::isRunning());
        QEvent quit(QEvent::Quit); // what QCoreApplication::quit() sends
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        kwtest::spinFor(20);
        quitsWhileRunning = counter.quits;
        return true;
    };
    EXPECT_EQ(runOn(*runner, "true"), Outcome::ran);
    EXPECT_EQ(quitsWhileRunning, 0);
    EXPECT_FALSE(PrivilegedCommandRunner::isRunning());
    EXPECT_TRUE(kwtest::spinUntil([&] { return counter.quits == 1; }));
    QCoreApplication::instance()->removeEventFilter(&counter);
}

// A site's folder comes from the user's disk: whatever its name, the securing line changes into
// it as one word and hands Valet its words unchanged (the real shell, a recording sudo).
TEST_F(RootRoad, AHostileSiteFolderStaysOneWordInValetsSecuringLine)
{
    const QString r = root();
    const QString fakes = r + "/fakes";
    makeFolder(fakes, 0755);
    const QString record = r + "/record";
    makeProgram(fakes + "/sudo", 0755,
                "#!/bin/sh\n{ echo sudo; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; printf 'PWD=%s\\n' \"$(pwd)\"; } > '" +
                    record.toUtf8() + "'\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(fakes) + ":" + path);
    kwtest::InMemoryMachine machine;
    machine.container->valet = std::make_shared<Valet>(machine.container.get());
    machine.container->valet->features.clear(); // Valet 2: the line changes into the site's folder
    auto shell = std::make_shared<kwtest::SystemShell>();
    machine.container->shell = shell;
    ValetInteractor interactor(machine.container.get());
    int n = 0;
    for (const QString& hostile : {QStringLiteral("a b"), QStringLiteral("it's"), QStringLiteral("$(touch PWNED)"),
                                   QStringLiteral("`touch PWNED`"), QStringLiteral("x;touch PWNED"),
                                   QStringLiteral("x\ntouch PWNED"), QStringLiteral("-rf"), QStringLiteral("*")}) {
        const QString folder = r + QStringLiteral("/sites%1/").arg(n++) + hostile;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(record);
        auto site = std::make_shared<ValetSite>(machine.container.get(), QStringLiteral("shop"), folder,
                                                QStringLiteral("test"));
        try {
            kwtest::runTask(interactor.toggleSecure(site));
        } catch (const ValetInteractionError&) {
            // Nothing was secured on the in-memory disk: expected.
        }
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << hostile.toStdString();
        EXPECT_EQ(QString::fromUtf8(file.readAll()),
                  "sudo\n[-n]\n[" + machine.container->paths->binPath() + "/valet]\n[secure]\nPWD=" + folder + "\n")
            << hostile.toStdString();
        EXPECT_FALSE(QFile::exists(r + "/PWNED")) << hostile.toStdString();
    }
    qputenv("PATH", path);
}
