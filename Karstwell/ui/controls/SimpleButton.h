#pragma once

#include <QPushButton>
#include <functional>

// A button with a small catalogue image (14 x 14, aspect kept) before its title.
class SimpleButton : public QPushButton
{
    Q_OBJECT
public:
    SimpleButton(const QString& title, const QString& imageName, std::function<void()> action, QWidget* parent = nullptr);
};
