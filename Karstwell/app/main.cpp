/*
 * Starts the program, or hands its URL argument to an instance that is already running. The
 * version request, a hand-over and a failure to listen all leave through Program::endEarly(); only
 * a process that holds the instance reaches the event loop.
 */
#include "app/App.h"
#include "app/Program.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Sees the arguments whole, since QApplication removes the options it recognises from them.
    Program::readAhead(argc, argv);
    QApplication application(argc, argv);
    Program::configure(application);

    const QStringList arguments = application.arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("Karstwell %s\n", qPrintable(App::version()));
        return Program::endEarly(0);
    }

    const QByteArray message = Program::urlArgument(arguments);
    SingleInstance instance(SingleInstance::defaultName());
    if (instance.sendToRunning(message)) {
        std::printf("Karstwell is already running%s.\n", message.isEmpty() ? "" : "; the URL was handed to it");
        return Program::endEarly(0);
    }
    // The instance is taken by a start that has read the machine it runs on, never before.
    Program::waitForNamedConfiguration();
    // Another start may have taken the instance during the wait above, so the claim can still end
    // in a hand-over.
    switch (Program::claimInstance(instance, message)) {
    case Program::InstanceClaim::handedOver:
        std::printf("Karstwell is already running%s.\n", message.isEmpty() ? "" : "; the URL was handed to it");
        return Program::endEarly(0);
    case Program::InstanceClaim::cannotListen:
        return Program::endEarly(Program::refuseToRunUnseen(instance));
    case Program::InstanceClaim::listening:
        break;
    }

    Program::quitOnTerminationSignals(application);
    Program::start(arguments, &instance, message);
    return Program::finish(application.exec());
}
