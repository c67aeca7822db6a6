/*
 * Checks how export lines get into .zshrc, using a temporary home, the real file system and a real
 * shell. Most tests write a starting file, run a ZshRunCommand task to its end and compare the
 * file's bytes; where it matters they also count the shell lines that the tracker recorded. A
 * table of cases covers the question of whether a folder is already configured, and the last test
 * calls the comment cutter directly on strings.
 */
#include "app/App.h"
#include "core/process/CommandTracker.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealShell.h"
#include "core/process/TrackedShell.h"
#include "php/switching/ZshRunCommand.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A real home in a temporary folder, the real file system and the real shell.
class ZshRc : public kwtest::TempHomeTest
{
protected:
    ZshRc()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"))),
          scoped(container)
    {
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        // Has to be set before the shell below, which takes its bin path from here.
        container->paths = std::make_shared<Paths>(container.get());
        tracker = std::make_shared<CommandTracker>(200);
        // The tracking shell wraps the real one, so lines truly run and are recorded as well. They
        // run under /bin/sh, although the container is told /bin/zsh.
        container->shell = std::make_shared<TrackedShell>(
            std::make_shared<RealShell>(container->paths->binPath(), QStringLiteral("/bin/sh")), tracker);
    }

    QString zshrcPath() const { return home.file(QStringLiteral(".zshrc")); }

    void writeZshrc(const QByteArray& text)
    {
        QFile file(zshrcPath());
        // A failed assertion leaves only this helper, not the test that called it. On success the
        // file is closed on return, so a command that runs next sees the whole text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray readZshrc() const
    {
        QFile file(zshrcPath());
        // The marker keeps a missing file apart from an empty one, which would read as no bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    std::shared_ptr<Container> container;
    App::ScopedContainer scoped;
    // The lines the shell ran (the history's records arrive through the event loop).
    QStringList linesRun() const
    {
        kwtest::spinFor(10);
        QStringList lines;
        for (const LoggedCommand& c : tracker->commands())
            lines << c.command;
        return lines;
    }

    std::shared_ptr<CommandTracker> tracker;
    // Created before the constructor's body fills in the file system, paths and shell, so it has
    // to look these up in the container when a method is called, not when it is built.
    ZshRunCommand zsh{container.get()};
};

// In each of these lines the second entry is the folder that counts. A .zshrc naming only
// ~/.config/karstwell/bin already satisfies this one, without any mention of $HOME/bin.
const QString helperLine = QStringLiteral("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH");
const QString composerLine = QStringLiteral("export PATH=$HOME/bin:~/.composer/vendor/bin:$PATH");
const QString brewLine = QStringLiteral("export PATH=$HOME/bin:/opt/homebrew/bin:$PATH");

} // namespace

TEST_F(ZshRc, MissingFileIsCreatedHoldingTheOneLine)
{
    EXPECT_TRUE(kwtest::runTask(zsh.addHomebrewToPath()));
    EXPECT_EQ(readZshrc(), brewLine.toUtf8() + "\n");
}

struct PresenceCase
{
    // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    QByteArray zshrc;
    // The export line whose folder is looked for; the file need not hold this exact text.
    QString line;
    bool present;
};

class ZshRcPresence : public ZshRc, public ::testing::WithParamInterface<PresenceCase>
{
};

TEST_P(ZshRcPresence, DecidesWhetherTheFolderIsConfigured)
{
    writeZshrc(GetParam().zshrc);
    EXPECT_EQ(kwtest::runTask(zsh.hasExportLine(GetParam().line)), GetParam().present);
}

// The comment cases come in opposing pairs: a hash cuts the line only where it starts a word
// outside quotes and without a backslash. The folder therefore counts after "a#b" or a quoted
// hash, but not after a lone one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZshRcPresence,
    ::testing::Values(
        // The only mention is the brew executable inside the folder, not the folder.
        PresenceCase{"ShellenvEvalIsNotTheFolder", "eval \"$(/opt/homebrew/bin/brew shellenv)\"\n", brewLine,
                     false},
        PresenceCase{"QuotedExportCounts", "export PATH=\"/opt/homebrew/bin:$PATH\"\n", brewLine, true},
        PresenceCase{"TrailingSlashAndHomeVariable", "export PATH=$HOME/.composer/vendor/bin/:$PATH\n",
                     composerLine, true},
        PresenceCase{"TildeAndAbsoluteHomeAreOne", "path+=(~/.config/karstwell/bin)\n", helperLine, true},
        // A commented-out line puts nothing on PATH.
        PresenceCase{"CommentLineDoesNotCount", "# ~/.config/karstwell/bin\n", helperLine, false},
        PresenceCase{"CommentAfterCodeDoesNotCount", "alias ll='ls -l' # /opt/homebrew/bin\n", brewLine,
                     false},
        PresenceCase{"CodeBeforeCommentCounts", "export PATH=/opt/homebrew/bin:$PATH # brew\n", brewLine,
                     true},
        PresenceCase{"HashInsideQuotesIsNoComment", "export X=\"#\" Y=/opt/homebrew/bin\n", brewLine, true},
        PresenceCase{"HashInsideWordIsNoComment", "echo a#b /opt/homebrew/bin\n", brewLine, true},
        PresenceCase{"EscapedHashIsNoComment", "echo \\# /opt/homebrew/bin\n", brewLine, true},
        PresenceCase{"CommentEndsAtLineEnd", "# brew below\nexport PATH=/opt/homebrew/bin:$PATH\n", brewLine,
                     true},
        PresenceCase{"OtherFolderOnly", "export PATH=/usr/local/bin:$PATH\n", brewLine, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZshRc, AlreadyConfiguredFolderWritesNothing)
{
    writeZshrc("export PATH=\"/opt/homebrew/bin:$PATH\"\n");
    EXPECT_TRUE(kwtest::runTask(zsh.addHomebrewToPath()));
    EXPECT_EQ(readZshrc(), "export PATH=\"/opt/homebrew/bin:$PATH\"\n");
    // No shell line at all: the folder was found before anything had to be appended.
    EXPECT_TRUE(linesRun().isEmpty());
}

TEST_F(ZshRc, LastLineWithoutLineBreakIsKeptIntact)
{
    // Without a line break of its own, this line would run into the appended text and spoil both,
    // so the append has to add one first.
    writeZshrc("alias ll='ls -l'");
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(helperLine)));
    EXPECT_EQ(readZshrc(), "alias ll='ls -l'\n" + helperLine.toUtf8() + "\n");
}

TEST_F(ZshRc, AppendsAfterAFileThatEndsWithALineBreak)
{
    writeZshrc("alias ll='ls -l'\n");
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(helperLine)));
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(composerLine)));
    // Two different folders give two lines in call order, with no blank line between them.
    EXPECT_EQ(readZshrc(), "alias ll='ls -l'\n" + helperLine.toUtf8() + "\n" + composerLine.toUtf8() + "\n");
}

TEST_F(ZshRc, EmptyFileGetsNoLeadingBlankLine)
{
    // An empty file has no last line to finish, so no line break may go in front.
    writeZshrc("");
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(helperLine)));
    EXPECT_EQ(readZshrc(), helperLine.toUtf8() + "\n");
}

TEST_F(ZshRc, SameLineIsAppendedOnceEvenWhenTheFolderTestMisses)
{
    // The folder holds a space, so the folder test never finds it; the whole-line search does.
    const QString line = QStringLiteral("export PATH=$HOME/bin:/opt/my tools:$PATH");
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(line)));
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(line)));
    EXPECT_EQ(readZshrc(), line.toUtf8() + "\n");
    // One shell line for each call: the second also reaches the shell, and the search there is
    // what stops a second append.
    EXPECT_EQ(linesRun().size(), 2);
}

TEST_F(ZshRc, SingleQuoteReachesTheFileIntact)
{
    // The quote would end a single-quoted shell word early, and the $(here) would be run as a
    // command if the shell ever expanded the text.
    const QString line = QStringLiteral("export PATH=$HOME/bin:/opt/it's $(here):$PATH");
    EXPECT_TRUE(kwtest::runTask(zsh.addExportLine(line)));
    EXPECT_EQ(readZshrc(), line.toUtf8() + "\n");
}

TEST_F(ZshRc, ErrorOutputMeansFailure)
{
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral(".zshrc"))); // grep cannot read a folder
    EXPECT_FALSE(kwtest::runTask(zsh.addExportLine(helperLine)));
}

TEST(ZshRcComments, CutsCommentsButKeepsLines)
{
    // The blank before a cut comment stays, so "a # b" becomes "a " and "#c" becomes an empty
    // line. The three line breaks of the input are all in the result, and hashes in quotes, words
    // and parameter expansions are untouched.
    EXPECT_EQ(ZshRunCommand::withoutComments(QStringLiteral("a # b\n#c\nd '#' \"#\" e#f ${#x} $#\n")),
              QStringLiteral("a \n\nd '#' \"#\" e#f ${#x} $#\n"));
    // A semicolon ends a word, so the hash right after it starts a comment even without a blank.
    EXPECT_EQ(ZshRunCommand::withoutComments(QStringLiteral("x;#y")), QStringLiteral("x;"));
}
