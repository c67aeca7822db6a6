/*
 * Shows the updater's error alert on the application object's thread, whichever thread asks, then
 * runs the quit action if told to. A caller on another thread waits for both.
 */
#include "KwAppUpdater/Alert.h"

#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/Translations.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace KwAppUpdater {

QString Alert::appName;
std::function<void()> Alert::quitAction = [] { QCoreApplication::quit(); };

void Alert::show(const QString& description, bool shouldQuit)
{
    auto present = [description, shouldQuit] {
        const QString title = fill(SelfUpdaterTranslations::alertTitle, appName);
        KwAlert()
            .withInformation(title, QString(), description)
            .withPrimary(SelfUpdaterTranslations::alertButtonOk)
            .show(KwAlertUrgency::bringToFront);
        if (shouldQuit && quitAction)
            quitAction();
    };
    auto* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so the application's own thread
    // calls directly.
    if (!app || QThread::currentThread() == app->thread())
        present();
    else
        QMetaObject::invokeMethod(app, present, Qt::BlockingQueuedConnection);
}

} // namespace KwAppUpdater
