#pragma once

#include <QStringList>
#include <chrono>

class QApplication;

// The self-updater program: installs the release the main program handed over, then relaunches
// it. `main` makes the application and runs it with the shipped settings.
namespace SelfUpdaterProgram {

struct Settings
{
    // The bundle identifiers whose hand-over is looked for, in order.
    QStringList identifiers{QStringLiteral("com.orlundt.karstwell.eap"), QStringLiteral("com.orlundt.karstwell.dev"),
                            QStringLiteral("com.orlundt.karstwell")};
    // Seconds without a byte before a download counts as stalled.
    std::chrono::duration<double> stallTimeout{30};
};

// Outside a bundle (a build folder) the program describes itself.
void describeItself();
// Starts the update and runs the event loop until the program ends; answers its exit code.
int run(QApplication& app, const Settings& settings);

} // namespace SelfUpdaterProgram
