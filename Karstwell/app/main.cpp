#include "app/App.h"
#include "app/Program.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    Program::readAhead(argc, argv);
    QApplication application(argc, argv);
    Program::configure(application);

    const QStringList arguments = application.arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("Karstwell %s\n", qPrintable(App::version()));
        std::fflush(stdout); // the line is out before the teardown, whatever stdout is
        return 0;
    }

    const QByteArray message = Program::urlArgument(arguments);
    SingleInstance instance(SingleInstance::defaultName());
    switch (Program::claimInstance(instance, message)) {
    case Program::InstanceClaim::handedOver:
        std::printf("Karstwell is already running%s.\n", message.isEmpty() ? "" : "; the URL was handed to it");
        return 0;
    case Program::InstanceClaim::cannotListen:
        return Program::refuseToRunUnseen(instance);
    case Program::InstanceClaim::listening:
        break;
    }

    Program::start(arguments, &instance, message);
    return Program::finish(application.exec());
}
