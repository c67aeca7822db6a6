// Karstwell Self-Updater: installs the release the main program handed over, then relaunches it.
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/SelfUpdater.h"
#include "KwAppUpdater/TestTrust.h"

#include <QApplication>
#include <QJsonObject>
#include <QTimer>

using namespace KwAppUpdater;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Outside a bundle (a build folder) the program describes itself.
    if (Executable::info().isEmpty())
        Executable::setInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
                             {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.orlundt.karstwell.updater")},
                             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(KARSTWELL_VERSION)},
                             {QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});

    trustTestCertificatesFromEnvironment();
    if (!qEnvironmentVariableIsEmpty("TEST_MODE")) {
        // A test run answers the error alert itself and reads what it said from the log.
        KwAlert::setPresenterForTesting([](const KwAlertRequest& request) {
            Log::text(QStringLiteral("[alert] ") + request.title + QStringLiteral(" | ") + request.description);
            return KwAlert::firstButton;
        });
    }

    static SelfUpdater updater(QStringLiteral("Karstwell"),
                               {QStringLiteral("com.orlundt.karstwell.eap"), QStringLiteral("com.orlundt.karstwell.dev"),
                                QStringLiteral("com.orlundt.karstwell")},
                               QStringLiteral("~/.config/karstwell/updater"), std::nullopt,
                               SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(5.0), std::nullopt);
    QTimer::singleShot(0, &app, [] { updater.startUpdate(); });
    return app.exec();
}
