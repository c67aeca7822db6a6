// Shows one PHP management window over the demo machine and prints its window id once it is up,
// so that scripts/screenshots.sh can take its picture. Runs until it is ended.

#include "app/Program.h"
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/testing/TestableConfiguration.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "homebrew/Brew.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "windows/WarningManager.h"
#include "windows/doctor/PhpDoctorWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "support/FakeBrewFormulaeHandler.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

void announce(QWidget* window)
{
    if (!window)
        return;
    QTimer::singleShot(1500, window, [window] {
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
    });
}

QCoro::Task<> prepare(Container* container, QEventLoop* loop)
{
    co_await container->phpEnvs->reloadPhpVersions();
    container->phpEnvs->setCurrentInstall(co_await ActivePhpInstallation::load(container));
    co_await container->warningManager->checkEnvironment();
    loop->quit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Named, pictured and with its menu bar as the program is, so the windows look as they do there.
    Program::configure(app);
    Program::installApplicationMenu(&app);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    auto container = std::make_shared<Container>();
    ProgramState::shared().container = container;
    container->bind(false, false);
    TestableConfigurationLoader::apply(
        TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine), *container);
    // The doctor shows every warning it knows, so that its picture shows a row of each kind.
    if (which == QLatin1String("doctor"))
        qputenv("EXTREME_DOCTOR_MODE", "1");
    QEventLoop loop;
    auto ready = prepare(container.get(), &loop);
    loop.exec();

    if (which == QLatin1String("limits"))
        announce(PhpConfigManagerWindowController::show()->window());
    else if (which == QLatin1String("doctor"))
        announce(PhpDoctorWindowController::show()->window());
    else if (which == QLatin1String("extensions"))
        announce(PhpExtensionManagerWindowController::show()->window());
    else if (which == QLatin1String("versions")) {
        // The sample list: every state a row can show, without asking Homebrew.
        PhpVersionManagerWindowController::create(
            std::make_unique<FakeBrewFormulaeHandler>(container.get(), Brew::of(container.get()).formulae));
        announce(PhpVersionManagerWindowController::show()->window());
    } else {
        std::fprintf(stderr, "usage: karstwell-window-screens limits|doctor|extensions|versions\n");
        return 2;
    }
    return app.exec();
}
