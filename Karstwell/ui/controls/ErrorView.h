#pragma once

#include <QWidget>

class QLabel;

// A one-line error banner with a warning sign; a long message wraps inside it.
class ErrorView : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorView(const QString& message, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
};
