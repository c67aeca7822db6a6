/*
 * Looks up shared colours and images by name in two constant tables. The colour table holds
 * finished values, while the image table holds drawing functions, so no image is painted until it
 * is asked for. Each drawing function paints in points on a transparent canvas sized for the
 * screen's pixel ratio. The result is kept in a cache behind a mutex, and later requests for the
 * same name get the cached image.
 */
#include "ui/NamedResources.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

const QHash<QString, QColor>& colorTable()
{
    static const QHash<QString, QColor> table{
        {QStringLiteral("AppColor"), QColor(0x4f, 0x5b, 0x93)},
        {QStringLiteral("AppSecondary"), QColor(0x77, 0x7b, 0xb4)},
        {QStringLiteral("IconColorGreen"), QColor(0x2b, 0x9a, 0x48)},
        {QStringLiteral("IconColorRed"), QColor(0xd6, 0x3a, 0x3a)},
        {QStringLiteral("SpinnerBackground"), QColor(0, 0, 0, 0)},
        {QStringLiteral("StatusColorBlue"), QColor(0x1f, 0x6f, 0xeb)},
        {QStringLiteral("StatusColorGreen"), QColor(0x2d, 0xa4, 0x4e)},
        {QStringLiteral("StatusColorNeutral"), QColor(0x8c, 0x8c, 0x8c)},
        {QStringLiteral("StatusColorOrange"), QColor(0xf0, 0x88, 0x3e)},
        {QStringLiteral("StatusColorRed"), QColor(0xe0, 0x3e, 0x3e)},
        {QStringLiteral("StatusColorYellowTranslucent"), QColor(0xf5, 0xc5, 0x18, 0x55)},
    };
    return table;
}

qreal pixelRatio()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage canvas(int width, int height)
{
    const qreal ratio = pixelRatio();
    QImage image(qCeil(width * ratio), qCeil(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The canvas carries the pixel ratio, so the callbacks draw in points: at ratio 2, a 16 x 16
// request is a 32 x 32 pixel image, and a coordinate of 8 is still its middle.
QImage drawn(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image = canvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

QImage badge(const QColor& fill, const QString& letter)
{
    return drawn(16, 16, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        // The square was filled without an outline; text is drawn with the pen, so a pen has to be
        // set again before the letter.
        p.setPen(Qt::white);
        QFont font = p.font();
        // The pixel size is in the painter's logical units, so the letter grows with the pixel
        // ratio just as the square does.
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
    });
}

// The menu-bar icons are black on transparent: the status item tints them for its bar.
QImage menuBarPhp()
{
    return drawn(22, 18, [](QPainter& p) {
        p.setPen(QPen(Qt::black, 1.4));
        p.drawRoundedRect(QRectF(1, 3, 20, 12), 6, 6);
        QFont font = p.font();
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(1, 3, 20, 12), Qt::AlignCenter, QStringLiteral("php"));
    });
}

QImage menuBarElephant()
{
    return drawn(22, 18, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        QPainterPath body;
        body.addEllipse(QRectF(4, 4, 15, 10));
        body.addRect(QRectF(6, 11, 3, 5));
        body.addRect(QRectF(14, 11, 3, 5));
        QPainterPath trunk;
        trunk.addRoundedRect(QRectF(1, 7, 5, 9), 2, 2);
        p.drawPath(body.united(trunk));
        p.setBrush(Qt::transparent);
        // Clear mode erases the eye to transparency. In the default mode a transparent brush would
        // leave the black body as it is.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(8, 6, 2, 2));
    });
}

QImage statusBarIcon(bool busy)
{
    return drawn(18, 18, [busy](QPainter& p) {
        p.setPen(QPen(Qt::black, 1.6));
        p.drawEllipse(QRectF(2, 2, 14, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The single dot spans 7 to 11 and so sits at the centre, 9, of the 18-point canvas. When
        // busy, it moves left to span 5 to 9, making room for a second dot from 10 to 14.
        p.drawEllipse(QRectF(busy ? 5 : 7, 7, 4, 4));
        if (busy)
            p.drawEllipse(QRectF(10, 7, 4, 4));
    });
}

const QHash<QString, std::function<QImage()>>& imageTable()
{
    // An image name is valid only if it has an entry here. The names that MenuBarImageGenerator
    // builds, "MenuBar_" plus the icon type, must match these keys exactly.
    static const QHash<QString, std::function<QImage()>> table{
        {QStringLiteral("MenuBar_php"), menuBarPhp},
        {QStringLiteral("MenuBar_elephant"), menuBarElephant},
        {QStringLiteral("StatusBarIcon"), [] { return statusBarIcon(true); }},
        {QStringLiteral("StatusBarIconStatic"), [] { return statusBarIcon(false); }},
        {QStringLiteral("IconDefault"), [] { return badge(QColor(0x8c, 0x8c, 0x8c), QStringLiteral("D")); }},
        {QStringLiteral("IconLinked"), [] { return badge(QColor(0x1f, 0x6f, 0xeb), QStringLiteral("L")); }},
        {QStringLiteral("IconParked"), [] { return badge(QColor(0x2d, 0xa4, 0x4e), QStringLiteral("P")); }},
        {QStringLiteral("IconProxy"), [] { return badge(QColor(0xf0, 0x88, 0x3e), QStringLiteral("X")); }},
        {QStringLiteral("Isolated"), [] { return badge(QColor(0x4f, 0x5b, 0x93), QStringLiteral("I")); }},
        {QStringLiteral("php"), [] { return badge(QColor(0x77, 0x7b, 0xb4), QStringLiteral("php")); }},
    };
    return table;
}

} // namespace

namespace NamedResources {

QColor color(const QString& name)
{
    // No lock is needed, unlike in image(): the table does not change once it is built.
    return colorTable().value(name);
}

QImage image(const QString& name)
{
    static QMutex lock;
    static QHash<QString, QImage> made;
    // The lock is held through the lookup, the drawing and the insertion, so two threads asking
    // for a new name cannot both draw it. QMutex is not recursive by default: a drawing function
    // that called image() would deadlock.
    QMutexLocker locker(&lock);
    // A cached image keeps the pixel ratio it was first drawn with; a later change of screen does
    // not redraw it.
    if (const auto it = made.constFind(name); it != made.constEnd())
        return *it;
    const auto draw = imageTable().value(name);
    // An unknown name yields an empty function, which would throw if called. Returning before the
    // insertion also keeps unknown names out of the cache.
    if (!draw)
        return {};
    return made.insert(name, draw()).value();
}

QStringList colorNames()
{
    QStringList names = colorTable().keys();
    // QHash keeps its keys in no fixed order; sorting makes the list the same on each call and
    // run.
    names.sort();
    return names;
}

} // namespace NamedResources

namespace Colors {

QColor appColor()
{
    static const QColor color = NamedResources::color(QStringLiteral("AppColor"));
    return color;
}

QColor debugBackground()
{
    static const QColor color =
        qEnvironmentVariableIsSet("PAINT_KARSTWELL_SWIFTUI_VIEWS") ? QColor(Qt::yellow) : QColor(Qt::transparent);
    return color;
}

} // namespace Colors
