/*
 * Checks how Markdown text becomes styled runs in a QTextDocument, and how the view around it
 * copies, caches and wraps. Most tests render a string, flatten the document into a list of runs
 * with their flags and compare that list. The last one goes through setContent instead, because
 * the copied source and the render count belong to the view and not to the document.
 */
#include "ui/MarkdownTextView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

struct Piece
{
    QString text;
    // Read from a property set on the text, not guessed from the font, so it is independent of the
    // fixed flag.
    bool code;
    bool bold;
    bool italic;
    bool fixed;
};

// A fragment is a stretch of text with one character format, so neighbours that share a format
// count as one run and a block without text adds none. QFontInfo tells which font was really
// picked, where QFont would only repeat the request.
std::vector<Piece> runsOf(const QTextDocument& document)
{
    std::vector<Piece> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            runs.push_back({it.fragment().text(), f.property(CodeBlockTextView::codeSpanProperty).toBool(),
                            f.font().bold(), f.font().italic(), QFontInfo(f.font()).fixedPitch()});
        }
    return runs;
}

std::vector<Piece> render(const QString& text)
{
    QTextDocument document;
    MarkdownTextView::render(document, text, 13, Qt::black);
    return runsOf(document);
}

// The word joiner has no width and forbids a break after the hyphen of list-all; the no-break
// space does the same between words.
const QString thin(QChar(0x2009)), narrow(QChar(0x202F)), nbsp(QChar(0x00A0)), joiner(QChar(0x2060));

} // namespace

TEST(Markdown, PlainTextIsOneRunAndLoneBackticksStayLiteral)
{
    for (const QString& text : {QStringLiteral("Just words, <b>not html</b>."), QStringLiteral("a ` b"), QStringLiteral("x `` y")}) {
        const auto runs = render(text);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].text, text);
        EXPECT_FALSE(runs[0].code || runs[0].bold || runs[0].italic);
    }
    EXPECT_TRUE(render("").empty());
}

TEST(Markdown, CodeSpansAreFramedUnbreakableAndOnePointSmallerInAFixedFont)
{
    QTextDocument document;
    MarkdownTextView::render(document, "Run `brew services list-all` now", 13, Qt::black);
    const auto runs = runsOf(document);
    // Text, thin space, code, narrow space, text: the frame around the code is made of runs of its
    // own.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "Run ");
    EXPECT_EQ(runs[1].text, thin);
    EXPECT_EQ(runs[2].text, "brew" + nbsp + "services" + nbsp + "list-" + joiner + "all");
    EXPECT_TRUE(runs[2].code);
    EXPECT_TRUE(runs[2].fixed);
    EXPECT_EQ(runs[3].text, narrow);
    EXPECT_FALSE(runs[3].code);
    EXPECT_EQ(runs[4].text, " now");
    QTextCursor cursor(&document);
    // The cursor reports the format of the character before it. "Run " takes places 0 to 3 and the
    // thin space 4, so position 6 reads the first letter of the code: 13 - 1 = 12 points.
    cursor.setPosition(6);
    EXPECT_DOUBLE_EQ(cursor.charFormat().font().pointSizeF(), 12);
}

TEST(Markdown, BoldItalicAndTheirMixesFollowTheThreePasses)
{
    struct Case
    {
        QString text;
        QString shown;
        bool bold;
        bool italic;
    } cases[] = {
        {"**strong**", "strong", true, false},
        {"*soft*", "soft", false, true},
        {"***both***", "both", false, true}, // the italic pass takes the outer stars last
    };
    for (const Case& c : cases) {
        const auto runs = render(c.text);
        ASSERT_EQ(runs.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(runs[0].text, c.shown);
        EXPECT_EQ(runs[0].bold, c.bold) << c.text.toStdString();
        EXPECT_EQ(runs[0].italic, c.italic) << c.text.toStdString();
    }
    // Stars inside code stay code.
    const auto runs = render("`a*b*c` and `**x**`");
    for (const Piece& run : runs)
        EXPECT_FALSE(run.bold || run.italic);
    // Index 1, because the thin space in front of the code is run 0.
    EXPECT_EQ(runs[1].text, "a*b*c");
}

TEST(Markdown, CopyingGivesTheSourceBackAndTheSameInputIsNotRenderedAgain)
{
    MarkdownTextView view;
    view.setContent("Run `valet trust --off` as **root**", 12, Qt::black);
    view.selectAll();
    // The code span gets its backticks and ordinary spaces back, while the stars of the bold word
    // are not restored.
    EXPECT_EQ(view.selectedSource(), "Run `valet trust --off` as root");
    view.setContent("Run `valet trust --off` as **root**", 12, Qt::black);
    EXPECT_EQ(view.renderCount(), 1);
    // Only the colour differs, and that is enough for a second rendering.
    view.setContent("Run `valet trust --off` as **root**", 12, Qt::red);
    EXPECT_EQ(view.renderCount(), 2);
    view.resize(120, 10);
    EXPECT_GT(view.heightForWidth(60), view.heightForWidth(600)); // wraps when narrow
}
