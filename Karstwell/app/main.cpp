#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/update/Updates.h"
#include "menu/AppMenu.h"
#include "menu/StatusItemImage.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Karstwell"));
    application.setOrganizationName(QStringLiteral("Orlundt"));
    application.setOrganizationDomain(QStringLiteral("orlundt.com"));
    application.setDesktopFileName(QStringLiteral("com.orlundt.karstwell"));
    // A menu-bar program: closing its last window does not end it.
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(StatusItemImage::programIcon());

    const QStringList arguments = application.arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("Karstwell %s\n", qPrintable(App::version()));
        std::fflush(stdout); // the line is out before the teardown, whatever stdout is
        return 0;
    }

    // A URL handed over by the desktop (the URL scheme's handler) or a script.
    QByteArray message;
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(QStringLiteral("karstwell:"))) {
            message = argument.toUtf8();
            break;
        }

    SingleInstance instance(SingleInstance::defaultName());
    if (instance.sendToRunning(message)) {
        std::printf("Karstwell is already running%s.\n", message.isEmpty() ? "" : "; the URL was handed to it");
        return 0;
    }
    const bool listening = instance.listen();
    // Another start of this same moment got the socket first: it takes the message.
    if (!listening && instance.otherInstanceAnswered() && instance.sendToRunning(message)) {
        std::printf("Karstwell is already running%s.\n", message.isEmpty() ? "" : "; the URL was handed to it");
        return 0;
    }

    Updates::install();
    static AppDelegate* delegate = new AppDelegate(arguments);
    // The menu bar that windows show; built once, before the event loop runs.
    AppMenu::makeMainMenu(delegate);
    if (!listening)
        std::fprintf(stderr, "Karstwell could not listen for other starts; URLs from them will not arrive.\n");
    QObject::connect(&instance, &SingleInstance::messageReceived, delegate, &AppDelegate::handleInstanceMessage);
    QTimer::singleShot(0, delegate, [message] {
        delegate->applicationDidFinishLaunching();
        if (!message.isEmpty())
            delegate->handleInstanceMessage(message);
    });
    return application.exec();
}
