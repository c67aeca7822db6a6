#include "ValetMachine.h"

#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "support/CredentialForms.h"
#include "support/PhpFixtures.h"
#include "support/TempHome.h"
#include "valet/ComposerWindow.h"
#include "valet/ValetUpgrader.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// Streams scripted chunks from another thread, as Composer would, then ends with the status.
class ComposerShell : public TestableShell
{
public:
    using TestableShell::TestableShell;
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        lines.append(line);
        timeouts.append(timeout);
        const auto chunksCopy = chunks;
        auto work = [handler, chunksCopy] {
            for (const auto& [text, stream] : chunksCopy)
                handler(text, stream);
        };
        co_await runBlocking(std::move(work));
        if (timesOut)
            throw ShellError();
        ShellRun run;
        run.process.exitCode = exitCode;
        co_return run;
    }
    QList<std::pair<QString, ShellStream>> chunks;
    int exitCode = 0;
    bool timesOut = false;
    QStringList lines;
    QList<Seconds> timeouts;
};

struct Composer : ::testing::Test
{
    Composer()
    {
        machine.container->shell = shell;
        machine.file(QStringLiteral("/opt/homebrew/bin/composer"), QStringLiteral("#!/usr/bin/env php"));
        machine.shell->setExpectation(QStringLiteral("valet --version"),
                                      BatchFakeShellOutput::instant(QStringLiteral("Laravel Valet 4.9.0")));
        shell->setExpectation(QStringLiteral("valet --version"),
                              BatchFakeShellOutput::instant(QStringLiteral("Laravel Valet 4.9.0")));
        ComposerWindow::setWindowFactory([this](const QString& title, const QString& description) {
            window = std::make_shared<RecordedProgressWindow>(title, description);
            return window;
        });
        ComposerWindow::setNotifier([this](const QString& title, const QString&, PreferenceName preference) {
            notifications.append(title);
            EXPECT_EQ(preference, PreferenceName::notifyAboutGlobalComposerStatus);
        });
        QObject::connect(machine.container->phpEnvs.get(), &PhpEnvironments::busyChanged,
                         [this] { busyChanges.append(machine.container->phpEnvs->isBusy()); });
    }
    ~Composer() override
    {
        ComposerWindow::setWindowFactory({});
        ComposerWindow::setNotifier({});
    }

    // Starts an update and waits until its completion was called (or half a minute passed).
    void update(bool notify)
    {
        auto composer = std::make_shared<ComposerWindow>(machine.container.get());
        composer->updateGlobalDependencies(notify, [this](bool succeeded) { results.append(succeeded); });
        const QDeadlineTimer deadline(30000);
        while (results.isEmpty() && !deadline.hasExpired())
            kwtest::drainEvents(10);
    }

    kwtest::ValetMachine machine;
    std::shared_ptr<ComposerShell> shell = std::make_shared<ComposerShell>(
        QHash<QString, BatchFakeShellOutput>{}, false, TestableShell::defaultPath, machine.fs);
    std::shared_ptr<RecordedProgressWindow> window;
    QStringList notifications;
    QList<bool> results;
    QList<bool> busyChanges;
};

} // namespace

TEST_F(Composer, ASuccessfulUpdateClosesTheWindowAndReadsValetsVersionAgain)
{
    shell->chunks = {{QStringLiteral("Loading composer repositories\n"), ShellStream::stdErr},
                     {QStringLiteral("Upgrading laravel/valet (v4.8.1 => v4.9.0)\n"), ShellStream::stdOut}};
    update(false);
    ASSERT_EQ(results, QList<bool>({true}));
    EXPECT_EQ(shell->lines, QStringList({QStringLiteral("'/opt/homebrew/bin/composer' global update")}));
    EXPECT_EQ(shell->timeouts, QList<Seconds>({300s}));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->console,
              QStringLiteral("'/opt/homebrew/bin/composer' global update\nLoading composer repositories\n"
                             "Upgrading laravel/valet (v4.8.1 => v4.9.0)\n"));
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(window->keptOpen);
    EXPECT_TRUE(notifications.isEmpty());
    EXPECT_EQ(machine.valet->version, VersionNumber(4, 9, 0));
    EXPECT_EQ(busyChanges, QList<bool>({true, false}));
}

TEST_F(Composer, ASuccessIsAnnouncedWhenAsked)
{
    update(true);
    EXPECT_EQ(results, QList<bool>({true}));
    EXPECT_EQ(notifications, QStringList({localized(QStringLiteral("alert.composer_success.title"))}));
}

TEST_F(Composer, AFailureKeepsTheWindowOpenWithTheFailureTexts)
{
    for (const bool timeout : {false, true}) {
        results.clear();
        shell->exitCode = timeout ? 0 : 1;
        shell->timesOut = timeout;
        shell->chunks = {{QStringLiteral("Your requirements could not be resolved\n"), ShellStream::stdErr}};
        machine.valet->version.reset();
        update(true);
        ASSERT_EQ(results, QList<bool>({false}));
        EXPECT_FALSE(window->closed);
        EXPECT_TRUE(window->keptOpen) << "the window goes with the run";
        EXPECT_FALSE(window->isInfo);
        EXPECT_EQ(window->title, localized(QStringLiteral("alert.composer_failure.title")));
        EXPECT_EQ(window->descriptionText, localized(QStringLiteral("alert.composer_failure.info")));
        EXPECT_TRUE(window->console.contains(QStringLiteral("could not be resolved")));
        EXPECT_EQ(machine.valet->version, std::nullopt);
        EXPECT_TRUE(notifications.isEmpty());
        EXPECT_FALSE(machine.container->phpEnvs->isBusy());
    }
}

// Composer's output reaches the window redacted, whole lines at a time, however its pieces were
// cut; an unfinished last line shows once the output has ended.
TEST_F(Composer, TheWindowShowsOnlyRedactedOutputAndTheLastLineOnceTheOutputEnds)
{
    shell->exitCode = 1; // the failure keeps the window and its console
    for (const kwtest::CredentialForm& form : kwtest::credentialForms()) {
        results.clear();
        const qsizetype middle = form.output.indexOf(form.secrets.first()) + form.secrets.first().size() / 2;
        shell->chunks = {{form.output.left(middle), ShellStream::stdOut},
                         {form.output.mid(middle) + QStringLiteral("\nIn ComposerRepository.php line 12:"),
                          ShellStream::stdErr}};
        update(false);
        ASSERT_EQ(results, QList<bool>({false}));
        EXPECT_EQ(window->console, QStringLiteral("'/opt/homebrew/bin/composer' global update\n") + form.redacted +
                                       QStringLiteral("\nIn ComposerRepository.php line 12:\n"));
        EXPECT_EQ(kwtest::leakedPart(form, window->console), QString()) << form.output.toStdString();
    }
}

TEST_F(Composer, WithoutComposerOnlyTheAlertShowsAndTheCallerHearsOfIt)
{
    machine.fs->remove(QStringLiteral("/opt/homebrew/bin/composer"));
    kwtest::AlertRecorder alerts;
    update(true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, localized(QStringLiteral("alert.composer_missing.title")));
    EXPECT_EQ(results, QList<bool>({false}));
    EXPECT_TRUE(busyChanges.isEmpty());
    EXPECT_TRUE(shell->lines.isEmpty());
    EXPECT_FALSE(window);
}

namespace {

struct Upgrade : Composer
{
    Upgrade() { machine.valet->latestVersion = VersionNumber(4, 1, 2); }
    void composerFile(const QString& constraint)
    {
        machine.file(QStringLiteral("/Users/jane/.composer/composer.json"),
                     QStringLiteral(R"({"require": {"laravel/valet": "%1"}})").arg(constraint));
    }
    // Checks for the upgrade and answers the offer with the given button.
    QList<KwAlertRequest> offer(int answer)
    {
        kwtest::AlertRecorder alerts(answer);
        const qsizetype ran = shell->lines.size();
        ValetUpgrader::checkForUpgrade(machine.container.get());
        kwtest::drainEvents();
        // The update runs to its end (a success confirms about a second after Composer ends).
        if (answer == KwAlert::firstButton && !alerts.shown.isEmpty()) {
            const QDeadlineTimer deadline(30000);
            while ((shell->lines.size() == ran || machine.container->phpEnvs->isBusy()) && !deadline.hasExpired())
                kwtest::drainEvents(10);
            kwtest::drainEvents();
        }
        return alerts.shown;
    }
};

} // namespace

TEST_F(Upgrade, TheConstraintDecidesTheDescriptionAndTheComposerButton)
{
    struct Case
    {
        std::optional<QString> constraint;
        bool ok;
        QString shownConstraint;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("^4.0"), true, QString()},
        {QStringLiteral("^3.0|^4.0"), true, QString()},
        {QStringLiteral("*"), true, QString()},
        {QStringLiteral("^3.0"), false, QStringLiteral("^3.0")},
        {std::nullopt, false, QStringLiteral("unknown")},
    };
    int reveals = 0;
    ValetUpgrader::setComposerFileRevealer([&] { ++reveals; });
    for (const Case& c : cases) {
        if (machine.fs->fileExists(QStringLiteral("/Users/jane/.composer/composer.json")))
            machine.fs->remove(QStringLiteral("/Users/jane/.composer/composer.json"));
        if (c.constraint)
            composerFile(*c.constraint);
        const auto shown = offer(KwAlert::thirdButton);
        ASSERT_EQ(shown.size(), 1);
        const KwAlertRequest& alert = shown.first();
        EXPECT_EQ(alert.subtitle,
                  localized(QStringLiteral("valet_upgrade_available.subtitle")).arg(QStringLiteral("4.1.2")));
        if (c.ok)
            EXPECT_EQ(alert.description,
                      localized(QStringLiteral("valet_upgrade_available.description_constraint_ok"))
                          .arg(QStringLiteral("4.1.2")));
        else
            EXPECT_EQ(alert.description,
                      localized(QStringLiteral("valet_upgrade_available.description_constraint_fail"))
                          .arg(c.shownConstraint, QStringLiteral("4.1.2")));
        EXPECT_EQ(alert.tertiary.has_value(), !c.ok);
        EXPECT_EQ(alert.urgency, KwAlertUrgency::bringToFront);
    }
    EXPECT_EQ(reveals, 2);
    ValetUpgrader::setComposerFileRevealer({});
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(Upgrade, TheComposerHomeIsWhereTheGlobalFileIs)
{
    machine.file(QStringLiteral("/Users/jane/.config/composer/composer.json"),
                 QStringLiteral(R"({"require": {"laravel/valet": "^4.0"}})"));
    EXPECT_EQ(ValetUpgrader::globalComposerFile(machine.container.get()),
              QStringLiteral("~/.config/composer/composer.json"));
    machine.file(QStringLiteral("/Users/jane/tools/composer/composer.json"), QStringLiteral("{}"));
    kwtest::ScopedEnv home("COMPOSER_HOME", "/Users/jane/tools/composer");
    EXPECT_EQ(ValetUpgrader::globalComposerFile(machine.container.get()),
              QStringLiteral("/Users/jane/tools/composer/composer.json"));
}

TEST_F(Upgrade, UpgradingRunsComposerAndConfirmsOnlyASuccess)
{
    composerFile(QStringLiteral("^4.0"));
    auto shown = offer(KwAlert::firstButton);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.last().title, localized(QStringLiteral("valet_upgraded.title")));
    EXPECT_EQ(shell->lines.size(), 1);

    results.clear();
    shell->exitCode = 1;
    shown = offer(KwAlert::firstButton);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(shell->lines.size(), 2);
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());

    results.clear();
    shown = offer(KwAlert::secondButton);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(shell->lines.size(), 2);
}

TEST_F(Upgrade, WithoutALatestVersionNothingIsOffered)
{
    machine.valet->latestVersion.reset();
    kwtest::InfoLog log;
    EXPECT_TRUE(offer(KwAlert::firstButton).isEmpty());
    EXPECT_TRUE(log.capture.contains(
        QStringLiteral("[E] The latest version is unknown. This should, uh, not happen!")));
}
