/*
 * Renders code spans, bold and italic from Markdown into a read-only view as tall as its text. The
 * source becomes a string with a parallel list of looks; the code pass and then the emphasis
 * passes rewrite both, and each run of equal looks is inserted with one format. Code carries a
 * custom format property, by which paintEvent finds where to draw backgrounds and selectedSource
 * where to put back quotes.
 */
#include "ui/MarkdownTextView.h"

#include "ui/NamedResources.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <vector>

namespace {

// Rendering puts these into and around code spans, and selectedSource removes or converts them, so
// a character added here needs handling there too.
constexpr QChar thinSpace(0x2009);
constexpr QChar narrowNoBreakSpace(0x202F);
constexpr QChar noBreakSpace(0x00A0);
constexpr QChar wordJoiner(0x2060);

// How each character of the text being rendered is drawn.
enum class Look : unsigned char { base, codeFrame, code, bold, italic };

// looks holds one entry per character of text. replace keeps the two in step only if the caller
// passes as many looks as the new text has characters.
struct Styled
{
    QString text;
    std::vector<Look> looks;

    void replace(int start, int length, const QString& with, const std::vector<Look>& withLooks)
    {
        text.replace(start, length, with);
        looks.erase(looks.begin() + start, looks.begin() + start + length);
        looks.insert(looks.begin() + start, withLooks.begin(), withLooks.end());
    }
    bool touchesCode(int start, int length) const
    {
        for (int i = start; i < start + length; ++i)
            if (looks[i] == Look::code)
                return true;
        return false;
    }
};

void applyCodeSpans(Styled& styled)
{
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = code.globalMatch(styled.text); it.hasNext();)
        matches.push_back(it.next());
    // Works from the last match to the first: a replacement changes the length of the text, and
    // going forwards would shift the positions of the matches still to come.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        QString inner = m->captured(1);
        // No-break spaces, and a word joiner after each hyphen, keep the span from wrapping there.
        // The 7 characters of `a-b c` with its quotes become 8: a thin space, six characters of
        // code including the joiner, and a narrow space.
        inner.replace(u' ', noBreakSpace);
        inner.replace(QStringLiteral("-"), QStringLiteral("-") + wordJoiner);
        std::vector<Look> looks{Look::codeFrame};
        looks.insert(looks.end(), inner.size(), Look::code);
        looks.push_back(Look::codeFrame);
        styled.replace(m->capturedStart(), m->capturedLength(), thinSpace + inner + narrowNoBreakSpace, looks);
    }
}

void applyEmphasis(Styled& styled, const QRegularExpression& pattern, Look look)
{
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(styled.text); it.hasNext();) {
        QRegularExpressionMatch match = it.next();
        // Asterisks in a match that touches code stay as they were typed.
        if (!styled.touchesCode(match.capturedStart(), match.capturedLength()))
            matches.push_back(match);
    }
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const QString inner = m->captured(1);
        // The whole inner text gets one look, so in `*a **b** c*` the bold b turns italic with the
        // rest.
        styled.replace(m->capturedStart(), m->capturedLength(), inner, std::vector<Look>(inner.size(), look));
    }
}

QTextCharFormat formatFor(Look look, qreal fontSize, const QColor& textColor, const QColor& labelColor)
{
    QTextCharFormat format;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(fontSize);
    QColor colour = textColor;
    switch (look) {
    case Look::base:
        break;
    case Look::codeFrame:
    case Look::code:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A point size must be positive, hence the floor of 1.
        font.setPointSizeF(qMax<qreal>(1, fontSize - 1));
        font.setWeight(QFont::Normal);
        colour = labelColor;
        // The spaces framing the code lack the property, so they are left out of the span that
        // paintEvent measures and do not count as code when copied.
        if (look == Look::code)
            format.setProperty(CodeBlockTextView::codeSpanProperty, true);
        break;
    case Look::bold:
        font.setBold(true);
        break;
    case Look::italic:
        font.setItalic(true);
        break;
    }
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

bool isCode(const QTextCharFormat& format)
{
    return format.property(CodeBlockTextView::codeSpanProperty).toBool();
}

} // namespace

CodeBlockTextView::CodeBlockTextView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // The size hints ask for the full height of the text, so no scroll bars are shown.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, as the height depends on how the text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor CodeBlockTextView::appColor() const
{
    if (!m_appColor.isValid()) {
        // Looked up on first use and then kept, with blue in place of a missing resource.
        m_appColor = NamedResources::color(QStringLiteral("AppColor"));
        if (!m_appColor.isValid())
            m_appColor = QColor(Qt::blue);
    }
    return m_appColor;
}

int CodeBlockTextView::heightForWidth(int width) const
{
    // Measures on a clone, because setting another width on the shown document would lay it out
    // again. Rounding up keeps the last line from being cut.
    QTextDocument* copy = document()->clone();
    copy->setTextWidth(width);
    const int height = qCeil(copy->size().height());
    delete copy;
    return height;
}

QSize CodeBlockTextView::sizeHint() const
{
    return QSize(QTextEdit::sizeHint().width(), qCeil(document()->size().height()));
}

QSize CodeBlockTextView::minimumSizeHint() const
{
    // The width may shrink to nothing, but the height may not go below that of the text.
    return QSize(0, sizeHint().height());
}

void CodeBlockTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // The text is wrapped to the new width before the geometry is announced, since sizeHint reads
    // the resulting document height.
    document()->setTextWidth(viewport()->width());
    updateGeometry();
}

void CodeBlockTextView::paintEvent(QPaintEvent* event)
{
    {
        // The backgrounds go under the text, so they are drawn first. The inner scope ends this
        // painter before the base class opens its own on the same viewport.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor tint = appColor();
        tint.setAlphaF(0.15);
        painter.setBrush(tint);
        const QPointF scroll(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft() + scroll;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || !isCode(fragment.charFormat()))
                    continue;
                // Fragment positions count from the start of the document, text lines from the
                // start of their block.
                const int start = fragment.position() - block.position();
                const int end = start + fragment.length();
                // One rounded background per line the span covers.
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const int from = qMax(start, line.textStart());
                    const int to = qMin(end, line.textStart() + line.textLength());
                    if (from >= to)
                        continue;
                    const qreal x1 = line.cursorToX(from);
                    const qreal x2 = line.cursorToX(to);
                    const QRectF rect(origin.x() + x1 - codePaddingX, origin.y() + line.y() - codePaddingY,
                                      x2 - x1 + 2 * codePaddingX, line.height() + 2 * codePaddingY);
                    painter.drawRoundedRect(rect, codeCornerRadius, codeCornerRadius);
                }
            }
        }
    }
    QTextEdit::paintEvent(event);
}

QString CodeBlockTextView::selectedSource() const
{
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString result;
    bool inCode = false;
    QString run;
    // Ends a run of one kind, with quotes around it if it was code. It must run before inCode
    // changes, as the collected text belongs to the old kind. Asterisks of bold and italic are not
    // put back.
    auto flush = [&] {
        result += inCode ? QLatin1Char('`') + run + QLatin1Char('`') : run;
        run.clear();
    };
    QTextCursor cursor(document());
    for (int pos = start; pos < end; ++pos) {
        cursor.setPosition(pos);
        // charFormat describes the character before the cursor's position, so the cursor has to
        // stand after the one being examined.
        cursor.setPosition(pos + 1, QTextCursor::KeepAnchor);
        const bool code = isCode(cursor.charFormat());
        if (code != inCode) {
            flush();
            inCode = code;
        }
        QChar c = document()->characterAt(pos);
        if (c == thinSpace || c == narrowNoBreakSpace || c == wordJoiner)
            continue;
        // Undoes the replacement made for code spans, and turns the document's paragraph ends back
        // into newlines.
        if (c == noBreakSpace)
            c = u' ';
        else if (c == QChar::ParagraphSeparator)
            c = u'\n';
        run += c;
    }
    flush();
    return result;
}

QMimeData* CodeBlockTextView::createMimeDataFromSelection() const
{
    if (!textCursor().hasSelection())
        return QTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData();
    // Only plain text is offered, so a paste gets the source form and not the rendered one.
    data->setText(selectedSource());
    return data;
}

MarkdownTextView::MarkdownTextView(QWidget* parent) : CodeBlockTextView(parent)
{
    setObjectName(QStringLiteral("MarkdownTextView"));
}

void MarkdownTextView::setContent(const QString& string, qreal fontSize, const QColor& textColor)
{
    // Rendering clears the document, so a call with unchanged values returns early and leaves the
    // text and its selection alone.
    if (m_lastString == string && m_lastFontSize == fontSize && m_lastTextColor == textColor)
        return;
    m_lastString = string;
    m_lastFontSize = fontSize;
    m_lastTextColor = textColor;
    render(*document(), string, fontSize, textColor);
    ++m_renders;
    updateGeometry();
}

void MarkdownTextView::render(QTextDocument& document, const QString& string, qreal fontSize, const QColor& textColor)
{
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    static const QRegularExpression italic(QStringLiteral("(?<!\\*)\\*([^*]+)\\*(?!\\*)"));
    Styled styled{string, std::vector<Look>(string.size(), Look::base)};
    // Code comes first so that the emphasis passes can recognise and skip it. Bold comes before
    // italic, whose pattern refuses an asterisk next to another.
    applyCodeSpans(styled);
    applyEmphasis(styled, bold, Look::bold);
    applyEmphasis(styled, italic, Look::italic);

    const QColor label = QPalette().color(QPalette::WindowText);
    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    block.setBottomMargin(0);
    // Set on the first block before any text goes in; newlines in the text start further blocks
    // with the same format.
    cursor.setBlockFormat(block);
    int start = 0;
    const int size = static_cast<int>(styled.text.size());
    // Goes one past the last character so that the final run is inserted too. With two base and
    // two bold characters, i = 2 inserts the first pair and i = 4 the second; an empty string
    // inserts nothing.
    for (int i = 1; i <= size; ++i) {
        if (i < size && styled.looks[i] == styled.looks[start])
            continue;
        cursor.insertText(styled.text.mid(start, i - start), formatFor(styled.looks[start], fontSize, textColor, label));
        start = i;
    }
}
