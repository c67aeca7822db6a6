/*
 * Builds a push button that goes without an icon when the named image comes back null, and
 * connects its click only when given an action.
 */
#include "ui/controls/SimpleButton.h"

#include "ui/NamedResources.h"

#include <QPixmap>

SimpleButton::SimpleButton(const QString& title, const QString& imageName, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent)
{
    const QImage image = NamedResources::image(imageName);
    if (!image.isNull()) {
        setIcon(QIcon(QPixmap::fromImage(image)));
        setIconSize(QSize(14, 14));
    }
    if (action)
        connect(this, &QPushButton::clicked, this, [action] { action(); });
}
