// Karstwell Self-Updater: installs the release the main program handed over, then relaunches it.
#include "SelfUpdaterProgram.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    SelfUpdaterProgram::describeItself();
    return SelfUpdaterProgram::run(app, SelfUpdaterProgram::Settings());
}
