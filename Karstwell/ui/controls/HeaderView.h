#pragma once

#include <QLabel>

// The heading of a menu section: the text in capitals, bold 12 points, in the secondary app colour,
// 14 points in from the leading edge across the full width. Its text is fixed when made.
class HeaderView : public QLabel
{
    Q_OBJECT
public:
    explicit HeaderView(const QString& text, QWidget* parent = nullptr);
};

// A small heading inside a widget: the text as given, 11 points, medium weight.
class SectionHeaderView : public QLabel
{
    Q_OBJECT
public:
    explicit SectionHeaderView(const QString& text, QWidget* parent = nullptr);
};
