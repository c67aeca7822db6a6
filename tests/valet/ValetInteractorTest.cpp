/*
 * Runs the site commands of ValetInteractor against a fake shell and an in-memory disk, and checks
 * both the exact shell lines and the outcome. A command is judged by the disk after its line has
 * run, not by what the line printed: answer() ties changes of the disk to a line, and a line
 * without an answer changes nothing, which is how most failures are staged. The Commands fixture
 * records the lines and counts nginx restarts. One test uses FakeValetInteractor instead, which
 * edits demonstration lists.
 */
#include "ValetMachine.h"

#include "core/process/ShellQuote.h"
#include "support/FakeValetInteractor.h"
#include "support/RunTask.h"
#include "valet/FakeDomainScanner.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <gtest/gtest.h>

namespace {

// Already in shell quotes, as the lines carry it. Unlinking a site and removing a proxy use the
// bare word valet instead, and the tests below pin which form goes where.
const QString valet = QStringLiteral("'/opt/homebrew/bin/valet'");
const QString certificates = QStringLiteral("/Users/jane/.config/valet/Certificates/");
const QString nginx = QStringLiteral("/Users/jane/.config/valet/Nginx/");

// Keeps every line handed to the machine's shell, in order.
class RecordingShell : public ShellProtocol
{
public:
    explicit RecordingShell(std::shared_ptr<ShellProtocol> inner) : inner(std::move(inner)) {}
    QString PATH() override { return inner->PATH(); }
    QHash<QString, QString> exports() const override { return inner->exports(); }
    void setExports(const QHash<QString, QString>& e) override { inner->setExports(e); }
    ShellOutput sync(const QString& line) override
    {
        // Recorded before it runs, so a line whose run fails is still listed.
        lines.append(line);
        return inner->sync(line);
    }
    // Not a coroutine itself: the line is recorded when pipe() is called and not when the task is
    // awaited. The call goes on to inner and not to another overload of this class, so a line is
    // recorded once.
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        lines.append(line);
        return inner->pipe(line);
    }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override
    {
        lines.append(line);
        return inner->pipe(line, timeout);
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        lines.append(line);
        return inner->attach(line, handler, timeout);
    }
    QCoro::Task<> reloadEnvPath() override { return inner->reloadEnvPath(); }

    std::shared_ptr<ShellProtocol> inner;
    QStringList lines;
};

// Puts the recorder between the interactor and the fake shell. Expectations are set on
// machine.shell, while the lines that were sent are read from recorder.
struct Commands : ::testing::Test
{
    Commands()
    {
        machine.container->shell = recorder;
        // With this feature the secure command names the site. The Valet 2 test clears it to get
        // the form that changes into the folder.
        machine.valet->features = {Valet::FeatureFlag::isolatedSites};
        ValetInteractor::setNginxRestart([this](Container*) -> QCoro::Task<> {
            ++nginxRestarts;
            co_return;
        });
    }
    // The hook is static and would outlive the fixture. Its lambda holds this, so a restart in a
    // later test would reach a destroyed object if the hook stayed.
    ~Commands() override { ValetInteractor::setNginxRestart({}); }

    // The line's answer: it changes the in-memory disk as Valet would.
    void answer(const QString& line, QList<FakeShellTransaction> changes)
    {
        // The command prints nothing; its whole effect is the list of changes.
        BatchFakeShellOutput output = BatchFakeShellOutput::instant(QString());
        output.transactions = std::move(changes);
        machine.shell->setExpectation(line, output);
    }
    std::shared_ptr<ValetSite> site(const QString& name, bool secured = false)
    {
        auto s =
            std::make_shared<ValetSite>(machine.container.get(), name,
                                        QStringLiteral("/Users/jane/Sites/") + name, QStringLiteral("test"));
        // Sets the state in the object alone and puts no certificate on the disk. A test that
        // needs one there writes it itself.
        s->secured = secured;
        return s;
    }
    std::shared_ptr<ValetProxy> proxy(bool secured)
    {
        auto p =
            std::make_shared<ValetProxy>(QStringLiteral("vite"), QStringLiteral("test"),
                                         QStringLiteral("http://127.0.0.1:5173"), machine.container.get());
        p->secured = secured;
        return p;
    }
    // Runs the command and gives the error it threw, if any.
    std::optional<ValetInteractionError> run(QCoro::Task<> task)
    {
        // Only ValetInteractionError becomes a value. Another exception leaves run() and fails the
        // test.
        try {
            kwtest::runTask(std::move(task));
        } catch (const ValetInteractionError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Must stay the first member: recorder and interactor are built from it, and the interactor is
    // given a raw pointer to its container. Members are destroyed in reverse order, so the machine
    // also goes last.
    kwtest::ValetMachine machine;
    std::shared_ptr<RecordingShell> recorder = std::make_shared<RecordingShell>(machine.shell);
    ValetInteractor interactor{machine.container.get()};
    int nginxRestarts = 0;
};

} // namespace

TEST_F(Commands, LinkHandsEveryWordOverLiterally)
{
    const QString folder = QStringLiteral("/Users/jane/My Projects/it's here");
    // A single quote cannot stand inside single quotes, so the shell gets 'it'\''s here': close
    // the quotes, an escaped quote, open them again. The second backslash in the source belongs to
    // C++.
    const QString line = QStringLiteral("cd '/Users/jane/My Projects/it'\\''s here' && ") + valet +
                         QStringLiteral(" link 'shop' && valet links");
    // The symlink is what makes the command succeed, as link() looks for it once the line has run.
    answer(line, {FakeShellTransaction::createSymlink(QStringLiteral("/Users/jane/.config/valet/Sites/shop"),
                                                      folder)});
    EXPECT_EQ(run(interactor.link(folder, QStringLiteral("shop"))), std::nullopt);
    EXPECT_EQ(recorder->lines, QStringList({line}));

    // Nothing linked: the read-back fails the command.
    const auto failed = run(interactor.link(folder, QStringLiteral("blog")));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->command, recorder->lines.last());
}

TEST_F(Commands, UnlinkAndUnproxyAreJudgedByWhatIsLeft)
{
    machine.fs->createSymlink(QStringLiteral("/Users/jane/.config/valet/Sites/shop"),
                              QStringLiteral("/Users/jane/Sites/shop"));
    answer(QStringLiteral("valet unlink 'shop'"),
           {FakeShellTransaction::removing(QStringLiteral("/Users/jane/.config/valet/Sites/shop"))});
    EXPECT_EQ(run(interactor.unlink(site(QStringLiteral("shop")))), std::nullopt);

    // No answer is set for unproxy, so this file is still there afterwards and remove() throws.
    machine.file(nginx + QStringLiteral("vite.test"), QStringLiteral("proxy_pass http://127.0.0.1:5173;"));
    const auto kept = run(interactor.remove(proxy(false)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->command, QStringLiteral("valet unproxy 'vite'"));
    EXPECT_EQ(recorder->lines,
              QStringList({QStringLiteral("valet unlink 'shop'"), QStringLiteral("valet unproxy 'vite'")}));
}

TEST_F(Commands, ProxyRestartsNginxWithOrWithoutTls)
{
    for (const bool secure : {false, true}) {
        const QString line = valet + QStringLiteral(" proxy 'vite' 'http://127.0.0.1:5173'") +
                             (secure ? QStringLiteral(" --secure") : QString());
        // The site file is all that gets written, with --secure too, so proxy() succeeds here
        // without a certificate.
        answer(line,
               {FakeShellTransaction::writeFile(nginx + QStringLiteral("vite.test"),
                                                QStringLiteral("proxy_pass http://127.0.0.1:5173;"), true)});
        EXPECT_EQ(
            run(interactor.proxy(QStringLiteral("vite"), QStringLiteral("http://127.0.0.1:5173"), secure)),
            std::nullopt);
        EXPECT_EQ(recorder->lines.last(), line);
    }
    // One restart for each of the two commands.
    EXPECT_EQ(nginxRestarts, 2);
}

TEST_F(Commands, OutsideTextThatCouldChangeTheCommandIsRefusedBeforeAnythingRuns)
{
    // A leading dash could be read as an option, and semicolons, quotes, $( ), blanks and newlines
    // mean something to the shell. All five commands must refuse each of these names, the empty
    // one included.
    for (const QString& name :
         {QStringLiteral("-rf"), QStringLiteral("a;b"), QStringLiteral("a'b"), QStringLiteral("$(x)"),
          QString(), QStringLiteral("a b"), QStringLiteral("../x"), QStringLiteral("a\nb")}) {
        EXPECT_TRUE(run(interactor.link(QStringLiteral("/Users/jane/Sites/x"), name)).has_value())
            << name.toStdString();
        EXPECT_TRUE(run(interactor.unlink(site(name))).has_value());
        EXPECT_TRUE(run(interactor.toggleSecure(site(name))).has_value());
        EXPECT_TRUE(run(interactor.isolate(site(name), QStringLiteral("8.2"))).has_value());
        EXPECT_TRUE(run(interactor.proxy(name, QStringLiteral("http://127.0.0.1:80"), false)).has_value());
    }
    for (const QString& target :
         {QStringLiteral("http://x;y"), QStringLiteral("http://x/{a}"), QStringLiteral("ftp://x"),
          QStringLiteral("http://x y"), QStringLiteral("127.0.0.1:80"), QStringLiteral("http://"),
          QStringLiteral("http://$http_x_target:80"), QStringLiteral("http://127.0.0.1:80/$uri"),
          QStringLiteral("http://127.0.0.1"), QStringLiteral("http://127.0.0.1:80\n")})
        EXPECT_TRUE(run(interactor.proxy(QStringLiteral("vite"), target, false)).has_value())
            << target.toStdString();
    // A version needs a major and a minor with nothing behind them: 8 has too little and 8.2;id
    // too much.
    for (const QString& version : {QStringLiteral("8"), QStringLiteral("8.2;id"), QStringLiteral("latest")})
        EXPECT_TRUE(run(interactor.isolate(site(QStringLiteral("shop")), version)).has_value());
    // This check carries the test. No answers are set, so a command that did run could fail its
    // read-back and give an error as well. The empty list is what shows that the refusal came
    // first.
    EXPECT_TRUE(recorder->lines.isEmpty()) << recorder->lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(nginxRestarts, 0);
}

// A parked folder such as "my_app" is a site Valet serves: its commands take the name, quoted; a
// name typed for a new link keeps the strict rule.
TEST_F(Commands, ASiteNamedAfterAFolderWithAnUnderscoreCanBeSecuredIsolatedAndUnlinked)
{
    const QString secure = QStringLiteral("sudo -n ") + valet + QStringLiteral(" secure 'my_app' && exit");
    // toggleSecure() takes the presence of this certificate as proof; its contents do not matter.
    answer(secure, {FakeShellTransaction::writeFile(certificates + QStringLiteral("my_app.test.crt"),
                                                    QStringLiteral("x"), true)});
    const auto app = site(QStringLiteral("my_app"));
    EXPECT_EQ(run(interactor.toggleSecure(app)), std::nullopt);
    EXPECT_EQ(app->secured, true);
    // No answer is set for isolate, so its result is left unchecked. What counts is the line it
    // sends, looked at below.
    run(interactor.isolate(app, QStringLiteral("8.2")));
    machine.fs->createSymlink(QStringLiteral("/Users/jane/.config/valet/Sites/my_app"),
                              QStringLiteral("/Users/jane/Sites/my_app"));
    answer(QStringLiteral("valet unlink 'my_app'"),
           {FakeShellTransaction::removing(QStringLiteral("/Users/jane/.config/valet/Sites/my_app"))});
    EXPECT_EQ(run(interactor.unlink(app)), std::nullopt);
    // Asserted, because the indexing below needs three entries.
    ASSERT_EQ(recorder->lines.size(), 3);
    EXPECT_EQ(recorder->lines[0], secure);
    EXPECT_TRUE(recorder->lines[1].endsWith(QStringLiteral(" --site 'my_app'"))) << recorder->lines[1].toStdString();
    EXPECT_EQ(recorder->lines[2], QStringLiteral("valet unlink 'my_app'"));
    EXPECT_TRUE(run(interactor.link(QStringLiteral("/Users/jane/Sites/my_app"), QStringLiteral("my_app"))).has_value());
    // Still three lines: link() turned the name down before reaching the shell.
    EXPECT_EQ(recorder->lines.size(), 3);
}

TEST_F(Commands, SecuringASiteNamesItOnValetThreeAndFour)
{
    // sudo -n never asks for a password and fails instead, so the command cannot hang at a prompt.
    const QString line = QStringLiteral("sudo -n ") + valet + QStringLiteral(" secure 'shop' && exit");
    answer(line, {FakeShellTransaction::writeFile(certificates + QStringLiteral("shop.test.crt"),
                                                  QStringLiteral("x"), true)});
    const auto shop = site(QStringLiteral("shop"));
    EXPECT_EQ(run(interactor.toggleSecure(shop)), std::nullopt);
    EXPECT_EQ(shop->secured, true);

    // The same call now goes the other way: toggleSecure() picks secure or unsecure by the
    // object's secured field, which the first call changed.
    const QString undo = QStringLiteral("sudo -n ") + valet + QStringLiteral(" unsecure 'shop' && exit");
    answer(undo, {FakeShellTransaction::removing(certificates + QStringLiteral("shop.test.crt"))});
    EXPECT_EQ(run(interactor.toggleSecure(shop)), std::nullopt);
    EXPECT_EQ(shop->secured, false);
    EXPECT_EQ(recorder->lines, QStringList({line, undo}));
}

TEST_F(Commands, SecuringOnValetTwoChangesIntoTheFolderAndAMismatchThrows)
{
    machine.valet->features.clear();
    // No answer is set, so this certificate survives the unsecure command. The disk then says
    // secured where unsecured was wanted; the call throws and the object stays secured.
    machine.file(certificates + QStringLiteral("shop.test.crt"), QStringLiteral("x"));
    const auto shop = site(QStringLiteral("shop"), true);
    const auto error = run(interactor.toggleSecure(shop));
    ASSERT_TRUE(error.has_value());
    // This form of unsecure carries no site name and relies on the current folder, hence the cd in
    // front.
    EXPECT_EQ(error->command, QStringLiteral("cd '/Users/jane/Sites/shop' && sudo -n ") + valet +
                                  QStringLiteral(" unsecure && exit"));
    EXPECT_EQ(shop->secured, true);
}

TEST_F(Commands, AProxyIsMadeAgainWithTheOtherTlsState)
{
    const QString unproxy = valet + QStringLiteral(" unproxy 'vite'");
    const QString secured = valet + QStringLiteral(" proxy 'vite' 'http://127.0.0.1:5173' --secure");
    // Only the second line gets an answer. That unproxy changes nothing on the disk does not fail
    // the toggle; the certificate at the end decides.
    answer(secured, {FakeShellTransaction::writeFile(certificates + QStringLiteral("vite.test.crt"),
                                                     QStringLiteral("x"), true)});
    const auto vite = proxy(false);
    EXPECT_EQ(run(interactor.toggleSecure(vite)), std::nullopt);
    EXPECT_TRUE(vite->secured);
    EXPECT_EQ(recorder->lines, QStringList({unproxy, secured}));
    // Two commands, but a single restart for the whole toggle.
    EXPECT_EQ(nginxRestarts, 1);
}

TEST_F(Commands, AFailedProxyToggleThrowsBothLinesAndPutsTheProxyBack)
{
    // Valet removes the proxy, then fails to make it again.
    const QString unproxy = valet + QStringLiteral(" unproxy 'vite'");
    const QString secured = valet + QStringLiteral(" proxy 'vite' 'http://127.0.0.1:5173' --secure");
    const QString plain = valet + QStringLiteral(" proxy 'vite' 'http://127.0.0.1:5173'");
    machine.file(nginx + QStringLiteral("vite.test"), QStringLiteral("proxy_pass http://127.0.0.1:5173;"));
    answer(unproxy, {FakeShellTransaction::removing(nginx + QStringLiteral("vite.test"))});
    // The secured line gets no answer, and that is the staged failure. The interactor then sends
    // the plain line, matching the state before the toggle, and this answer brings the site file
    // back.
    answer(plain,
           {FakeShellTransaction::writeFile(nginx + QStringLiteral("vite.test"),
                                            QStringLiteral("proxy_pass http://127.0.0.1:5173;"), true)});
    const auto error = run(interactor.toggleSecure(proxy(false)));
    ASSERT_TRUE(error.has_value());
    // The error names the two lines of the toggle and leaves out the third, which only restored
    // the proxy.
    EXPECT_EQ(error->command, unproxy + QStringLiteral(" && ") + secured);
    EXPECT_EQ(recorder->lines, QStringList({unproxy, secured, plain}));
    EXPECT_TRUE(machine.fs->fileExists(nginx + QStringLiteral("vite.test")));
    EXPECT_EQ(nginxRestarts, 0);
}

TEST_F(Commands, IsolationIsReadBackFromTheNginxFile)
{
    const QString isolate =
        QStringLiteral("sudo -n ") + valet + QStringLiteral(" isolate 'php@8.2' --site 'shop'");
    const QString unisolate = QStringLiteral("sudo -n ") + valet + QStringLiteral(" unisolate --site 'shop'");
    // Only 8.2 has an answer. The later request for 8.3 leaves the file at 8.2, and that mismatch
    // is the error.
    answer(isolate,
           {FakeShellTransaction::writeFile(nginx + QStringLiteral("shop.test"),
                                            QStringLiteral("# ISOLATED_PHP_VERSION=php@8.2\n"), true)});
    // The file stays and merely loses its marker, so the judgement rests on the version read from
    // it and not on whether the file exists.
    answer(unisolate, {FakeShellTransaction::writeFile(nginx + QStringLiteral("shop.test"),
                                                       QStringLiteral("server {}\n"), true)});
    const auto shop = site(QStringLiteral("shop"));
    EXPECT_EQ(run(interactor.isolate(shop, QStringLiteral("8.2"))), std::nullopt);
    EXPECT_EQ(shop->isolatedVersion, QStringLiteral("8.2"));
    const auto other = run(interactor.isolate(shop, QStringLiteral("8.3")));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->command,
              QStringLiteral("sudo -n ") + valet + QStringLiteral(" isolate 'php@8.3' --site 'shop'"));
    EXPECT_EQ(run(interactor.unisolate(shop)), std::nullopt);
    EXPECT_EQ(shop->isolatedVersion, std::nullopt);

    machine.file(nginx + QStringLiteral("shop.test"), QStringLiteral("# ISOLATED_PHP_VERSION=81\n"));
    // Replaces the earlier answer for the same line with one that changes nothing. The marker 81
    // still reads as 8.1, so unisolate() has to throw.
    machine.shell->setExpectation(unisolate, BatchFakeShellOutput::instant(QString()));
    EXPECT_TRUE(run(interactor.unisolate(shop)).has_value());
}

TEST(FakeValetInteractor, EditsTheDemonstrationLists)
{
    kwtest::ValetMachine machine;
    auto scanner = std::make_shared<FakeDomainScanner>(machine.container.get());
    // The fake edits the lists of this scanner, so the scanner must be set on the same machine
    // whose container the interactor gets.
    machine.valet->setScanner(scanner);
    FakeValetInteractor interactor(machine.container.get());
    // Takes out the pretended waiting time, which would only slow the test down.
    interactor.delayTime = 0s;
    kwtest::runTask(interactor.link(QStringLiteral("/Users/jane/new"), QStringLiteral("new")));
    // Seven demonstration sites plus the new one; the unlink below brings the count back to seven.
    ASSERT_EQ(scanner->sites.size(), 8);
    auto added = scanner->sites.last();
    EXPECT_EQ(added->aliasPath, QStringLiteral("/Users/jane/new"));
    kwtest::runTask(interactor.toggleSecure(added));
    EXPECT_EQ(added->secured, true);
    // Compared with a bound of 364 days and not with an exact moment, as the clock moves on
    // between the toggle and this line.
    EXPECT_TRUE(added->certificateExpiryDate > QDateTime::currentDateTimeUtc().addDays(364));
    kwtest::runTask(interactor.isolate(added, QStringLiteral("8.1")));
    EXPECT_EQ(added->isolatedVersion, QStringLiteral("8.1"));
    kwtest::runTask(interactor.unlink(added));
    EXPECT_EQ(scanner->sites.size(), 7);
    kwtest::runTask(interactor.proxy(QStringLiteral("api"), QStringLiteral("http://127.0.0.1:1"), true));
    // One demonstration proxy plus the new one, which is last in the list.
    ASSERT_EQ(scanner->proxies.size(), 2);
    EXPECT_FALSE(scanner->proxies.last()->secured);
    kwtest::runTask(interactor.remove(scanner->proxies.last()));
    EXPECT_EQ(scanner->proxies.size(), 1);
}

TEST_F(Commands, ARowTogglesItsTlsThroughTheSharedCommands)
{
    // A row's toggleSecure() takes no interactor and goes through the shared one, so that must be
    // set before a row is toggled.
    ValetInteractor::setShared(std::make_shared<ValetInteractor>(machine.container.get()));
    answer(QStringLiteral("sudo -n ") + valet + QStringLiteral(" secure 'shop' && exit"),
           {FakeShellTransaction::writeFile(certificates + QStringLiteral("shop.test.crt"),
                                            QStringLiteral("x"), true)});
    std::shared_ptr<ValetListable> row = site(QStringLiteral("shop"));
    EXPECT_EQ(run(row->toggleSecure()), std::nullopt);
    EXPECT_TRUE(row->getListableSecured());
    // Nothing answers for the proxy: its state stays, and the error names both lines.
    std::shared_ptr<ValetListable> vite = proxy(false);
    const auto error = run(vite->toggleSecure());
    // Cleared before the ASSERT, which leaves the test at once when it fails. The shared
    // interactor was given a raw pointer to this machine's container and must not stay in place
    // after the fixture is gone.
    ValetInteractor::setShared(nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->command.contains(QStringLiteral(" && ")));
    EXPECT_FALSE(vite->getListableSecured());
}
