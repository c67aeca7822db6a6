// Karstwell Self-Updater: installs the release the main program handed over, then relaunches it.
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/SelfUpdater.h"
#include "KwAppUpdater/TestTrust.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QTimer>
#include <unistd.h>

using namespace KwAppUpdater;

namespace {

// A test run that installs a real program notes the relaunch in a file instead of starting it.
class RecordingWorkspace : public SystemApplicationWorkspace
{
public:
    explicit RecordingWorkspace(QString record) : m_record(std::move(record)) {}
    QCoro::Task<bool> openApplication(QString bundlePath) override
    {
        QFile file(m_record);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                             file.write((bundlePath + u'\n').toUtf8()) > 0;
        co_return written;
    }

private:
    QString m_record;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Outside a bundle (a build folder) the program describes itself.
    if (Executable::info().isEmpty())
        Executable::setInfo(
            {{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
             {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.orlundt.karstwell.updater")},
             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(KARSTWELL_VERSION)},
             {QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});

    trustTestCertificatesFromEnvironment();
    if (!qEnvironmentVariableIsEmpty("KARSTWELL_TEST_RUN")) {
        // A test run answers the error alert itself and reads what it said from the log.
        KwAlert::setPresenterForTesting([](const KwAlertRequest& request) {
            Log::text(QStringLiteral("[alert] ") + request.title + QStringLiteral(" | ") +
                      request.description);
            return KwAlert::firstButton;
        });
    }

    QStringList identifiers{QStringLiteral("com.orlundt.karstwell.eap"),
                            QStringLiteral("com.orlundt.karstwell.dev"),
                            QStringLiteral("com.orlundt.karstwell")};
    double stallTimeout = 30;
    if (!qEnvironmentVariableIsEmpty("KARSTWELL_TEST_RUN")) {
        // Tests that run side by side keep to bundles of their own, and wait less for a stalled server.
        if (const QString own = qEnvironmentVariable("KW_TEST_BUNDLE_IDENTIFIER"); !own.isEmpty())
            identifiers = {own};
        if (const double stall = qEnvironmentVariable("KW_TEST_STALL_TIMEOUT").toDouble(); stall > 0)
            stallTimeout = stall;
        if (const QString record = qEnvironmentVariable("KW_TEST_RELAUNCH_RECORD"); !record.isEmpty())
            LaunchControl::setWorkspaceForTesting(std::make_shared<RecordingWorkspace>(record));
        // A test of what a kill leaves behind ends the program just before the named install step.
        if (const QString exitAt = qEnvironmentVariable("KW_TEST_EXIT_BEFORE_STEP"); !exitAt.isEmpty()) {
            BundleInstaller::atomicExchangeAllowed = qEnvironmentVariableIsEmpty("KW_TEST_TWO_RENAMES");
            BundleInstaller::beforeStepForTesting = [exitAt](const QString& step) {
                if (step == exitAt)
                    _exit(70);
            };
        }
    }

    // Made after the application and destroyed before it, with its windows.
    SelfUpdater updater(
        QStringLiteral("Karstwell"), identifiers, QStringLiteral("~/.config/karstwell/updater"), std::nullopt,
        SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(5.0), std::nullopt);
    updater.stallTimeout = stallTimeout;
    QTimer::singleShot(0, &app, [&updater] { updater.startUpdate(); });
    return app.exec();
}
