// The consoles show command output only as the redaction lets it be shown, wherever the output
// was cut into pieces, and what the user copies from them is what they show.
#include "UiFixture.h"
#include "support/CredentialForms.h"
#include "ui/ProgressPanel.h"
#include "ui/StartupOutputView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using kwtest::CredentialForm;
using kwtest::credentialForms;

namespace {

// What the user gets by selecting all of a console's text and copying it.
QString copiedFrom(QPlainTextEdit* console)
{
    QGuiApplication::clipboard()->clear();
    console->selectAll();
    console->copy();
    return QGuiApplication::clipboard()->text();
}

} // namespace

TEST(ConsoleRedaction, TheProgressPanelShowsOnlyRedactedOutputWhereverItIsCut)
{
    kwtest::expectNoLeakAtEveryCut(
        [](const QString& first, const QString& second) {
            ProgressPanelModel model;
            model.appendToConsole(first);
            QStringList states{model.consoleText()};
            model.appendToConsole(second);
            states << model.consoleText();
            return states;
        },
        [](const CredentialForm& form) { return QStringLiteral("$ ") + form.redacted + QStringLiteral("\nnext line\n"); });

    // The panel's console, and what is copied from it.
    auto panel = TerminalProgressWindowController::display(QStringLiteral("T"), QStringLiteral("D"));
    auto* console = panel->window()->findChild<TerminalConsoleView*>(QStringLiteral("ProgressPanelConsole"));
    ASSERT_NE(console, nullptr);
    QString expected = QStringLiteral("$ ");
    for (const CredentialForm& form : credentialForms()) {
        const qsizetype middle = form.output.indexOf(form.secrets.first()) + form.secrets.first().size() / 2;
        panel->addToConsole(form.output.left(middle));
        panel->addToConsole(form.output.mid(middle) + QLatin1Char('\n'));
        expected += form.redacted + QLatin1Char('\n');
    }
    EXPECT_EQ(console->toPlainText(), expected);
    const QString copied = copiedFrom(console);
    EXPECT_EQ(copied, expected);
    for (const CredentialForm& form : credentialForms())
        for (const QString& secret : form.secrets)
            EXPECT_FALSE(copied.contains(secret)) << secret.toStdString();
}

TEST(ConsoleRedaction, TheStartupAndOnboardingConsoleShowsOnlyRedactedOutputWhereverItIsCut)
{
    kwtest::expectNoLeakAtEveryCut(
        [](const QString& first, const QString& second) {
            StartupOutputView console;
            QList<OutputLine> lines = OutputLine::lines({first}, ShellStream::stdOut);
            console.update(lines, true);
            QStringList states{console.toPlainText()};
            lines << OutputLine::lines({second}, ShellStream::stdErr);
            console.update(lines, true);
            states << console.toPlainText();
            // Once the command has ended, an unfinished last line shows too.
            console.update(lines, false);
            states << console.toPlainText();
            return states;
        },
        [](const CredentialForm& form) { return form.redacted + QStringLiteral("\nnext line\n"); });

    // An unfinished line shows while it cannot hold a credential, and at the end in any case.
    StartupOutputView console;
    QList<OutputLine> lines = OutputLine::lines({QStringLiteral("Downloading 42%")}, ShellStream::stdOut);
    console.update(lines, true);
    EXPECT_EQ(console.toPlainText(), QStringLiteral("Downloading 42%"));
    lines << OutputLine::lines({QStringLiteral("\nAuthorization: Bearer tok3nX")}, ShellStream::stdOut);
    console.update(lines, true);
    EXPECT_EQ(console.toPlainText(), QStringLiteral("Downloading 42%\n"));
    EXPECT_TRUE(console.update(lines, false));
    EXPECT_EQ(console.toPlainText(), QStringLiteral("Downloading 42%\nAuthorization: Bearer ***"));
    EXPECT_EQ(copiedFrom(&console), QStringLiteral("Downloading 42%\nAuthorization: Bearer ***"));

    // A list that replaces the shown one is read from its start.
    console.update(OutputLine::lines({QStringLiteral("{\n  \"github-oauth\": {\n"), QStringLiteral("    \"github.com\": "),
                                      QStringLiteral("\"gho_r3place\"\n  }\n}\n")},
                                     ShellStream::stdOut),
                   false);
    EXPECT_EQ(console.toPlainText(), QStringLiteral("{\n  \"github-oauth\": ***\n}\n"));
}
