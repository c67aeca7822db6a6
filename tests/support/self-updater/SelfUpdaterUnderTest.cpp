// The self-updater as the update tests run it: the shipped program's work with test hooks that a
// test run (KARSTWELL_TEST_RUN) sets through KW_TEST_* variables. Built for the tests only and
// never installed or packaged: the shipped program reads none of these variables.
#include "SelfUpdaterProgram.h"

#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/TestTrust.h"

#include <QApplication>
#include <QFile>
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

void applyTestHooks(SelfUpdaterProgram::Settings& settings)
{
    // The local release server's certificate, made at run time.
    if (const QString path = qEnvironmentVariable("KW_TEST_CA_CERTIFICATES"); !path.isEmpty())
        trustCertificatesForTesting(path);
    // The error alert is answered here and what it said goes to the log.
    KwAlert::setPresenterForTesting([](const KwAlertRequest& request) {
        Log::text(QStringLiteral("[alert] ") + request.title + QStringLiteral(" | ") + request.description);
        return KwAlert::firstButton;
    });
    // Tests that run side by side keep to bundles of their own, and wait less for a stalled server.
    if (const QString own = qEnvironmentVariable("KW_TEST_BUNDLE_IDENTIFIER"); !own.isEmpty())
        settings.identifiers = {own};
    if (const double stall = qEnvironmentVariable("KW_TEST_STALL_TIMEOUT").toDouble(); stall > 0)
        settings.stallTimeout = std::chrono::duration<double>(stall);
    if (const QString record = qEnvironmentVariable("KW_TEST_RELAUNCH_RECORD"); !record.isEmpty())
        LaunchControl::setWorkspaceForTesting(std::make_shared<RecordingWorkspace>(record));
    // The install as on a file system that cannot exchange two paths in one step.
    BundleInstaller::atomicExchangeAllowed = qEnvironmentVariableIsEmpty("KW_TEST_TWO_RENAMES");
    // A test of what a kill leaves behind ends the program just before the named install step, or
    // has each step wait a little, so that kills at random moments land between the steps too.
    const QString exitAt = qEnvironmentVariable("KW_TEST_EXIT_BEFORE_STEP");
    const int pause = qEnvironmentVariableIntValue("KW_TEST_PAUSE_BEFORE_STEPS_MS");
    if (!exitAt.isEmpty() || pause > 0) {
        BundleInstaller::beforeStepForTesting = [exitAt, pause](const QString& step) {
            if (step == exitAt)
                _exit(70);
            if (pause > 0) {
                Log::text(QStringLiteral("[step] ") + step);
                ::usleep(useconds_t(pause) * 1000);
            }
        };
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    SelfUpdaterProgram::describeItself();
    SelfUpdaterProgram::Settings settings;
    if (!qEnvironmentVariableIsEmpty("KARSTWELL_TEST_RUN"))
        applyTestHooks(settings);
    return SelfUpdaterProgram::run(app, settings);
}
