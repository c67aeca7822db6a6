// Shows one shared window with the demo machine's data and prints its window id once it is up,
// so that scripts/screenshots.sh can take its picture. Runs until it is ended.

#include "KwAlert/KwAlert.h"
#include "app/Program.h"
#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/files/Paths.h"
#include "core/process/CommandTracker.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableFileSystem.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"
#include "core/testing/TestableConfiguration.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/PrivilegedCommandApproval.h"
#include "ui/ProgressPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

void announce(QWidget* window)
{
    // The timer needs a running event loop, so callers announce first and then enter exec() or
    // runModal(). The window is its context: if it is gone within 800 ms, nothing is printed.
    // Flushing hands the line to a script that reads through a pipe while this program keeps
    // running.
    QTimer::singleShot(800, window, [window] {
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
    });
}

QStringList demoCommands()
{
    const TestableConfiguration demo = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
    QStringList lines = demo.shellOutput.keys();
    // Sorting gives the history the same order in each run, whatever order keys() returns.
    std::sort(lines.begin(), lines.end());
    return lines;
}

int showAlert()
{
    KwAlert alert;
    alert.withInformation(QStringLiteral("PHP 8.4 is now active"),
                          QStringLiteral("Every new terminal and the Valet sites now use PHP 8.4.13."),
                          QStringLiteral("Sites isolated to another version keep theirs. Restart long-running "
                                         "workers such as queue listeners to pick up the change."))
        .withPrimary(QStringLiteral("OK"))
        .withSecondary(true, QStringLiteral("Open Terminal"), KwAlert::closeWith(KwAlert::secondButton))
        .withTertiary(true, QString(), [](KwAlertVC&) {});
    // Announced before runModal(), which does not return until the alert has ended. Its result
    // goes back through main() and so becomes the exit code of the program.
    announce(alert.windowController());
    return alert.runModal(KwAlertUrgency::bringToFront);
}

int showApproval(QApplication& app)
{
    auto controller = PrivilegedCommandAlertWindowController::create(
        PrivilegedCommandReason::onboardingValetTemporarySudoersInstall,
        QStringLiteral("/opt/homebrew/bin/valet trust"));
    auto task = controller->showModal(nullptr);
    announce(controller->window());
    return app.exec();
}

int showProgress(QApplication& app)
{
    auto panel = TerminalProgressWindowController::display(QStringLiteral("Updating global Composer packages..."),
                                                           QStringLiteral("Running composer global update"));
    // The console is filled before the window id can be printed, so a picture taken on that line
    // does not show it empty.
    panel->addToConsole(QStringLiteral(
        "composer global update\n"
        "Changed current directory to /Users/user/.composer\n"
        "Loading composer repositories with package information\n"
        "Updating dependencies\n"
        "Lock file operations: 0 installs, 2 updates, 0 removals\n"
        "  - Upgrading laravel/installer (v5.8.3 => v5.9.0)\n"
        "  - Upgrading laravel/valet (v4.5.0 => v4.6.1)\n"
        "Writing lock file\n"
        "Installing dependencies from lock file (including require-dev)\n"
        "Package operations: 0 installs, 2 updates, 0 removals\n"));
    announce(panel->window());
    return app.exec();
}

int showHistory(QApplication& app)
{
    // The history window is given a pointer to this local tracker. It stays valid because exec()
    // runs inside this function.
    CommandTracker tracker(200);
    const QStringList lines = demoCommands();
    // The sleep lasts (i * 37) % 90 + 3 ms, so 3 to 92: run 0 takes 3, run 1 takes 40, run 2 takes
    // 77 and run 3 takes 24, because 111 wraps to 21. The history window is not open yet, so
    // blocking this thread does not freeze it.
    for (int i = 0; i < lines.size(); ++i) {
        const QUuid id = tracker.start(lines[i], QUuid::createUuid());
        // Runs of different lengths, as a real session has them.
        QThread::msleep(static_cast<unsigned long>((i * 37) % 90 + 3));
        // The last two commands are started but not completed, so the history also holds running
        // ones. With ten lines those are indexes 8 and 9.
        if (i < lines.size() - 2)
            tracker.complete(id);
    }
    CommandHistoryWindowController* controller = CommandHistoryWindowController::show(&tracker);
    announce(controller->window());
    return app.exec();
}

// The demonstration's sites and proxy in the domain list, one of them a favourite.
int showDomains(QApplication& app)
{
    // This container is filled by hand rather than by bind(). Several parts receive its raw
    // pointer, so it has to stay alive; ProgramState takes a share of it below, before show(),
    // which is not handed a container itself.
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/user"));
    container->paths = std::make_shared<Paths>(container.get());
    container->preferences = std::make_shared<Preferences>(container.get());
    container->valet = std::make_shared<Valet>(container.get());
    container->valet->config = ValetConfiguration{QStringLiteral("test"), {QStringLiteral("/Users/user/Code/sites")}, {}, {}};
    container->valet->features = {Valet::FeatureFlag::isolatedSites};
    container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
    container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.0"), QStringLiteral("8.2"), QStringLiteral("8.3"),
                                                 QStringLiteral("8.4")});
    container->favorites = std::make_shared<Favorites>();
    auto scanner = std::make_shared<FakeDomainScanner>(container.get());
    container->valet->setScanner(scanner);
    // The scanner's lists are put into Valet directly, without a scan. The favourite is marked
    // next, before the window opens, and first() needs the list to hold at least one site.
    container->valet->sites = scanner->sites;
    container->valet->proxies = scanner->proxies;
    container->valet->sites.first()->favorited = true;
    ProgramState::shared().container = container;
    DomainListWindowController::show(true);
    DomainListWindowController* controller = DomainListWindowController::current();
    controller->list()->tableView()->selectRow(1);
    announce(controller->window());
    return app.exec();
}

} // namespace

// An alert in a program without a display: it must stop with an error, not wait.
int alertWithoutDisplay(int argc, char** argv)
{
    // A QApplication would already fail here without a display; the core application lets the
    // alert itself be the part that reports it. Exit code 3 means it threw KwAlertError, 0 that
    // show() returned.
    QCoreApplication app(argc, argv);
    try {
        KwAlert().withInformation(QStringLiteral("Nowhere to show"), QString(), QString()).show(KwAlertUrgency::none);
    } catch (const KwAlertError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 3;
    }
    return 0;
}

// Defined in OnboardingScreens.cpp and DemoScreens.cpp, outside their unnamed namespaces so that
// the linker can find them.
int showWizard(QApplication& app);
int showSettings(QApplication& app);
int showTour(QApplication& app);
int showMenuAfterSwitch(QApplication& app);
int showDomainsAfterLinkAndProxy(QApplication& app);

int main(int argc, char** argv)
{
    // Checked before the QApplication below, whose constructor would end the program when there is
    // no display to connect to.
    if (argc > 1 && QByteArray(argv[1]) == "alert-without-display")
        return alertWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    // Named, pictured and with its menu bar as the program is, so the windows look as they do there.
    Program::configure(app);
    Program::installApplicationMenu(&app);
    // Read after QApplication has taken its own options out of argv, so a Qt option such as
    // -platform may come before the name. Without a name the string is empty, matches nothing
    // below and ends in the usage text with code 2.
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (which == QLatin1String("alert"))
        return showAlert();
    if (which == QLatin1String("approval"))
        return showApproval(app);
    if (which == QLatin1String("progress"))
        return showProgress(app);
    if (which == QLatin1String("history"))
        return showHistory(app);
    if (which == QLatin1String("domains"))
        return showDomains(app);
    if (which == QLatin1String("wizard"))
        return showWizard(app);
    if (which == QLatin1String("settings"))
        return showSettings(app);
    if (which == QLatin1String("tour"))
        return showTour(app);
    if (which == QLatin1String("menu-after-switch"))
        return showMenuAfterSwitch(app);
    if (which == QLatin1String("domains-after-link"))
        return showDomainsAfterLinkAndProxy(app);
    std::fprintf(stderr, "usage: karstwell-screens alert|approval|progress|history|domains|wizard|settings|tour|menu-after-switch|domains-after-link\n");
    return 2;
}
