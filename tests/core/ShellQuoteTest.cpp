/*
 * Sends quoted text through a real shell and compares what comes back, so the shell's own parsing
 * judges the quoting, for single words as well as for a list of them.
 */
#include "core/process/ProcessRunners.h"
#include "core/process/ShellQuote.h"

#include <gtest/gtest.h>

// Every quoted word must come back from a real shell as exactly the text it stands for.
TEST(ShellQuote, RealShellReadsBackEveryTextUnchanged)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("it's"),
        QStringLiteral("''"),
        QStringLiteral("$HOME and ${PATH}"),
        QStringLiteral("`id` $(id)"),
        QStringLiteral("two  spaces\tand tab"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("\"double\" \\back; rm -rf x & | > <"),
        QStringLiteral("*?[a]~"),
    };
    for (const QString& text : texts) {
        // The format adds no newline, so the output must equal the text exactly, including its own
        // spaces and line breaks.
        const QString out = shellRunReturningOutput(QStringLiteral("printf '%s' ") + shellQuote(text));
        EXPECT_EQ(out, text) << text.toStdString();
    }
}

TEST(ShellQuote, EmptyTextIsOneEmptyWord)
{
    EXPECT_EQ(shellQuote(QString()), QStringLiteral("''"));
    // The shell counts the words it received: an empty word lost in the joining would give 1, and
    // an unquoted space would give 3.
    const QString out = shellRunReturningOutput(QStringLiteral("set -- ") + shellQuoteAll({QString(), QStringLiteral("a b")}) +
                                                QStringLiteral("; echo $#"));
    EXPECT_EQ(out, QStringLiteral("2\n"));
}
