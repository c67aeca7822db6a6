#pragma once

#include <QTextEdit>

// A command line shown whole: monospaced, read-only and selectable, wrapped at blanks and, where a
// path is longer than the width, anywhere, and exactly as tall as its text at the width it is
// given (it never scrolls, so nothing of the line is out of sight).
class CommandLineView : public QTextEdit
{
    Q_OBJECT
public:
    explicit CommandLineView(const QString& line, QWidget* parent = nullptr);

    QString line() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_laidOutWidth = -1;
};
