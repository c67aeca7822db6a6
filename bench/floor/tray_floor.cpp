// The floor of the start-up benchmark: the least a Qt tray program does before its user meets it.
// An application object, a tray icon with a small menu, shown; once the event loop runs, the menu
// laid out as it is when it opens and the icon's picture drawn with a text on it (the program's
// icon shows the PHP version), then one line on standard output, as the program writes its own.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("TrayFloor"));
    application.setQuitOnLastWindowClosed(false);
    QPixmap image(22, 22);
    image.fill(Qt::black);
    QSystemTrayIcon tray{QIcon(image)};
    QMenu menu;
    menu.addAction(QStringLiteral("About"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QTimer::singleShot(0, &application, [&tray, &menu] {
        menu.ensurePolished();
        menu.adjustSize();
        QPixmap picture(44, 22);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("8.4"));
        painter.end();
        tray.setIcon(QIcon(picture));
        std::puts("The tray program is ready.");
        std::fflush(stdout);
    });
    return application.exec();
}
