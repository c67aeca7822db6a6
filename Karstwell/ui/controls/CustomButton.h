#pragma once

#include <QPushButton>

// A white label on a blue rounded background; fainter while pressed (0.4) and fainter still when
// disabled (0.2).
class CustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CustomButton(const QString& text, QWidget* parent = nullptr);
    static qreal opacityFor(bool enabled, bool pressed);
    qreal currentOpacity() const { return opacityFor(isEnabled(), isDown()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
