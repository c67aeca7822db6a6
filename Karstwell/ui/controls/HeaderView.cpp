#include "ui/controls/HeaderView.h"

#include "ui/NamedResources.h"

namespace {
void paintAsHeading(QLabel* label, qreal size, QFont::Weight weight)
{
    QFont font = label->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, NamedResources::color(QStringLiteral("AppSecondary")));
    palette.setColor(QPalette::Window, Colors::debugBackground());
    label->setPalette(palette);
}
} // namespace

HeaderView::HeaderView(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent)
{
    setObjectName(QStringLiteral("HeaderView"));
    paintAsHeading(this, 12, QFont::Bold);
    setContentsMargins(14, 0, 0, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SectionHeaderView::SectionHeaderView(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("SectionHeaderView"));
    paintAsHeading(this, 11, QFont::Medium);
}
