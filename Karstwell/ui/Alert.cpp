/*
 * Builds one alert with a main and an optional second button, presents it as a sheet, and passes
 * the answer to the caller's function.
 */
#include "ui/Alert.h"

#include "KwAlert/KwAlert.h"
#include "ui/controls/DestructiveButton.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

void Alert::confirm(QWidget* window, const QString& messageText, const QString& informativeText,
                    const QString& buttonTitle, const QString& secondButtonTitle, Style style, bool destructive,
                    std::function<void()> onFirstButton)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        qFatal("You should always present alerts on the main thread!");
    KwAlert alert;
    // Each button closes the alert with its own response code, which the sheet's callback compares
    // below.
    alert.withInformation(messageText, informativeText, QString())
        .withPrimary(buttonTitle, KwAlert::closeWith(KwAlert::firstButton))
        .withSecondary(!secondButtonTitle.isEmpty(), secondButtonTitle, KwAlert::closeWith(KwAlert::secondButton));
    // Style and the destructive look are applied only for a sheet on a window; with a null window
    // both arguments have no effect.
    if (window) {
        KwAlertVC* vc = alert.viewController();
        vc->setProperty("alertStyle", static_cast<int>(style));
        if (destructive) {
            vc->buttonPrimary->setProperty("destructive", true);
            ui::markDestructive(vc->buttonPrimary);
        }
    }
    // An empty function is tolerated, and a response other than the first button's does nothing.
    alert.presentAsSheet(window, [callback = std::move(onFirstButton)](int response) {
        if (response == KwAlert::firstButton && callback)
            callback();
    });
}
