#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

// A centred placeholder at most 400 wide: a large symbol, a title, a description and, only when a
// button title is given, a button that runs the action (or nothing without one).
class UnavailableContentView : public QWidget
{
    Q_OBJECT
public:
    UnavailableContentView(const QString& title, const QString& description, const QString& icon,
                           std::optional<QString> button = std::nullopt,
                           std::function<void()> action = {}, QWidget* parent = nullptr);
    QWidget* column() const { return m_column; }
    QPushButton* button() const { return m_button; }

private:
    QWidget* m_column;
    QPushButton* m_button = nullptr;
};
