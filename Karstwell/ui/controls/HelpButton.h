#pragma once

#include <QAbstractButton>
#include <functional>

// A small round "?" button that never takes the keyboard focus. Its sizes are fixed when made.
class HelpButton : public QAbstractButton
{
    Q_OBJECT
public:
    HelpButton(qreal frameSize, qreal textSize, qreal shadowOpacity, qreal shadowRadius, std::function<void()> action,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;

    const qreal frameSize;
    const qreal textSize;
    const qreal shadowOpacity;
    const qreal shadowRadius;

protected:
    void paintEvent(QPaintEvent* event) override;
};
