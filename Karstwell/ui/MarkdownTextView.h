#pragma once

#include <QColor>
#include <QTextEdit>

class QTextDocument;

// A read-only, selectable text view that draws a rounded tinted background behind every inline
// code span and copies code spans back with their backticks.
class CodeBlockTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit CodeBlockTextView(QWidget* parent = nullptr);

    // The character property that marks rendered code text.
    static constexpr int codeSpanProperty = QTextFormat::UserProperty + 1;

    const qreal codePaddingX = 4;
    const qreal codePaddingY = 0;
    const qreal codeCornerRadius = 2;

    // No width of its own; as high as its laid-out text, rounded up.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The selection as its Markdown source: code between backticks, plain spaces, no spacing marks.
    QString selectedSource() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    QColor appColor() const;
    mutable QColor m_appColor;
};

// Shows a short text in a small subset of Markdown: `code`, **bold** and *italic*, nothing else.
// Everything else, HTML included, is shown as the plain text it is.
class MarkdownTextView : public CodeBlockTextView
{
    Q_OBJECT
public:
    explicit MarkdownTextView(QWidget* parent = nullptr);

    // Renders again only when one of the three differs from the last rendering.
    void setContent(const QString& string, qreal fontSize, const QColor& textColor);
    int renderCount() const { return m_renders; }

    // The Markdown text as formatted text in the document, replacing what it held.
    static void render(QTextDocument& document, const QString& string, qreal fontSize, const QColor& textColor);

private:
    std::optional<QString> m_lastString;
    std::optional<qreal> m_lastFontSize;
    std::optional<QColor> m_lastTextColor;
    int m_renders = 0;
};
