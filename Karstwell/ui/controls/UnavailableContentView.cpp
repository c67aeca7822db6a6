/*
 * Builds a centred column of symbol, title, description and optional button. The constructor does
 * all the work: it lays out the column, gets the picture from symbol() and connects the button.
 * Nothing is updated afterwards.
 */
#include "ui/controls/UnavailableContentView.h"

#include "ui/controls/CustomButton.h"
#include "ui/controls/SymbolImage.h"
#include "ui/Labels.h"
#include "ui/NamedResources.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// A symbol by name, tinted in the app colour: the program's own drawing of it, else the theme's
// icon, else a standard one.
QPixmap symbol(const QString& name, QStyle* style)
{
    const QPixmap drawn = SymbolImage::pixmap(name, Colors::appColor(), 48);
    if (!drawn.isNull())
        return drawn;
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = style->standardIcon(QStyle::SP_MessageBoxInformation);
    // An icon may supply a pixmap smaller than requested; scaling brings it to 48 by 48 like the
    // drawn symbols.
    QPixmap pixmap = icon.pixmap(48, 48).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    // SourceIn replaces the colours but keeps the icon's own transparency, so a multicoloured icon
    // becomes a silhouette in the app colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Colors::appColor());
    return pixmap;
}
} // namespace

UnavailableContentView::UnavailableContentView(const QString& title, const QString& description, const QString& icon,
                                               std::optional<QString> button, std::function<void()> action,
                                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UnavailableContentView"));
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("UnavailableContentColumn"));
    // The limit includes the 30 margin on either side, which leaves at most 340 for the wrapped
    // text.
    m_column->setMaximumWidth(400);
    outer->addWidget(m_column, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(15);
    column->setAlignment(Qt::AlignHCenter);
    auto* image = new QLabel(m_column);
    image->setPixmap(symbol(icon, style()));
    image->setContentsMargins(0, 0, 0, 10);
    column->addWidget(image, 0, Qt::AlignHCenter);
    auto* heading = ui::label(QStringLiteral("UnavailableContentTitle"), m_column, 18, QFont::Bold);
    heading->setText(title);
    auto* text = ui::label(QStringLiteral("UnavailableContentDescription"), m_column);
    text->setText(description);
    text->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {heading, text}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    // It is the presence of a title that counts, so an empty string still makes a button. Without
    // one m_button stays null, and callers of button() must expect that.
    if (button) {
        m_button = new CustomButton(*button, m_column);
        m_button->setObjectName(QStringLiteral("UnavailableContentButton"));
        // The lambda holds its own copy of the action, since the constructor's parameter is gone
        // by the time of a click.
        connect(m_button, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}
