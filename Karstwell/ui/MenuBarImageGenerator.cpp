/*
 * Paints text in a menu-bar font, then joins it with an icon from NamedResources on a canvas 18
 * points high. The icon type comes from the given preferences, or else the shared container's, and
 * is checked against the known names before it becomes part of a resource name. All layout is in
 * points; each image carries its pixel ratio, which converts them to pixels.
 */
#include "ui/MenuBarImageGenerator.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/settings/Preferences.h"
#include "ui/NamedResources.h"
#include "core/ProgramState.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QtMath>

namespace {

qreal pixelRatio()
{
    // Under a plain QCoreApplication, or with no application object, the cast gives null and one
    // pixel per point is used.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage transparentImage(qreal width, qreal height)
{
    const qreal ratio = pixelRatio();
    // Rounding up keeps the last partial pixel: 34.2 points at ratio 2 become 69 pixels. The
    // minimum of 1 matters because a QImage with a zero side is null and cannot be painted on.
    QImage image(qMax(1, qCeil(width * ratio)), qMax(1, qCeil(height * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QFont menuBarFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(14);
    font.setWeight(QFont::Medium);
    return font;
}

QSizeF pointSize(const QImage& image)
{
    return QSizeF(image.width(), image.height()) / image.devicePixelRatio();
}

QString iconType(const Preferences* preferences)
{
    static const QStringList known{QStringLiteral("php"), QStringLiteral("elephant"), QStringLiteral("none")};
    std::optional<QString> value;
    if (!preferences)
        if (const auto container = ProgramState::shared().container)
            preferences = container->preferences.get();
    if (preferences)
        value = preferences->cachedText(PreferenceName::iconTypeToDisplay);
    if (!value || !known.contains(*value)) {
        Log::warn(QStringLiteral("Invalid icon type found, using the default"));
        return QStringLiteral("php");
    }
    return *value;
}

} // namespace

QImage MenuBarImageGenerator::textToImage(const QString& text)
{
    if (text.isEmpty())
        return transparentImage(1, 1);
    const QFont font = menuBarFont();
    const QFontMetricsF metrics(font);
    const qreal tw = metrics.horizontalAdvance(text);
    const qreal th = metrics.height();
    QImage image = transparentImage(tw + 4, th);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(2, -0.5, tw + 4, th), Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

QImage MenuBarImageGenerator::textWithIcon(const QString& text, const Preferences* preferences)
{
    const QImage textImage = textToImage(text);
    const QSizeF textSize = text.isEmpty() ? QSizeF(0, 18) : pointSize(textImage);
    const QImage icon = NamedResources::image(QStringLiteral("MenuBar_") + iconType(preferences));
    const qreal iw = icon.isNull() ? 0 : pointSize(icon).width();
    // With the 22-point "php" icon and a text image 34 points wide, the width is 22 + 34 + 3 = 59
    // and the text starts at 59 - 34 = 25. Type "none" has no catalogue image, so its icon width
    // is 0.
    const qreal width = iw + textSize.width() + (text.isEmpty() ? 0 : 3);
    QImage image = transparentImage(qMax<qreal>(width, 1), 18);
    QPainter painter(&image);
    // The text image has the font's line height and is scaled to 18 points below, hence the smooth
    // transform.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!text.isEmpty())
        painter.drawImage(QRectF(width - textSize.width(), 0, textSize.width(), 18), textImage);
    if (!icon.isNull())
        painter.drawImage(QRectF(QPointF(0, (18 - pointSize(icon).height()) / 2), pointSize(icon)), icon);
    return image;
}
