// The floor of the start-up benchmark: the least a Qt tray program does before it can serve. An
// application object, a tray icon with a small menu, shown, and one line on standard output once
// the event loop runs, as the program writes its ready line.
#include <QApplication>
#include <QIcon>
#include <QMenu>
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
    QTimer::singleShot(0, &application, [] {
        std::puts("The tray program is ready.");
        std::fflush(stdout);
    });
    return application.exec();
}
