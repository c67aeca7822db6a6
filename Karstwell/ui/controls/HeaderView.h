#pragma once

#include <QLabel>

// The heading of a menu section: the text in capitals, bold 12 points, in the secondary app colour,
// 14 points in from the leading edge across the full width, and as far from the trailing edge of
// a menu no wider than the heading. Its text is fixed when made.
class HeaderView : public QLabel
{
    Q_OBJECT
public:
    explicit HeaderView(const QString& text, QWidget* parent = nullptr);

    // How far a menu's own widget rows (headings, the limits) keep from the menu's edges.
    static constexpr int menuEdgeInset = 14;
};

// A small heading inside a widget: the text as given, 11 points, medium weight. When space is
// short it shrinks to 0.8 of that size before it is cut off.
class SectionHeaderView : public QLabel
{
    Q_OBJECT
public:
    explicit SectionHeaderView(const QString& text, QWidget* parent = nullptr);
    // The point size it draws at in the given width, and the text it shows there.
    qreal fittingPointSize(int width) const;
    QString shownText(int width) const;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
