#pragma once

#include <QByteArray>
#include <QStringList>
#include <chrono>

class AppDelegate;
class QApplication;
class QObject;
class SingleInstance;

// The program as main() brings it up, in one place so that every start (the real one and the
// acceptance tests) binds the same things in the same order.
class Program
{
public:
    // Before the application object: starts reading the machine description this start will
    // most likely use on a thread of its own (a named test configuration, or the demonstration
    // machine when Homebrew is in none of its places), so that the read overlaps the making of
    // the application. The delegate decides as always and takes the read when it asks for it.
    static void readAhead(int argc, char** argv);
    // Waits until the test configuration named for this start, if any, has been read (or refused),
    // so that the one instance is taken only by a start that has its machine.
    static void waitForNamedConfiguration();
    // The application's names, version and icon.
    static void configure(QApplication& application);
    // The application menu, built once and given to every window as the user sees it (the
    // onboarding wizard hides its menus while it runs); its Sites commands go to `receiver`.
    static void installApplicationMenu(QObject* receiver);
    // The karstwell: URL among the arguments (the desktop's URL handler or a script), or nothing.
    static QByteArray urlArgument(const QStringList& arguments);
    // Where this start stands among the starts of the user: it handed its message (a URL, or
    // nothing) to the running instance, it listens as the running instance itself, or it could
    // not make the socket other starts find it by.
    enum class InstanceClaim { handedOver, listening, cannotListen };
    // Hands the message to the running instance, else listens. A start of this same moment (or an
    // instance too busy to take the message yet) that holds the socket is given the message, for
    // up to `patience`. Blocks.
    static InstanceClaim claimInstance(SingleInstance& instance, const QByteArray& message,
                                       std::chrono::milliseconds patience = std::chrono::milliseconds(10000));
    // A start that cannot listen does not run where later starts would not find it (they would
    // start a second instance): it says why, on its error output and in an alert, and returns the
    // exit status 1.
    static int refuseToRunUnseen(const SingleInstance& instance);
    // Creates the delegate (which binds the container), builds the application menu and gives it
    // to every window, listens to later starts through the instance (when given), and starts the
    // launch from the event loop, acting on the message afterwards. The delegate lives for the run.
    static AppDelegate* start(const QStringList& arguments, SingleInstance* instance, const QByteArray& message);
    // SIGTERM and SIGHUP (the system or the session ending the program) end it as a quit from
    // its menu does, through the event loop: a running PHP switch or file write is waited for and
    // the settings are written. Called by main() alone, so that a test program keeps the signals'
    // usual meaning.
    static void quitOnTerminationSignals(QApplication& application);
    // After the event loop: work still reading on the blocking pool (a scan of the sites, a
    // check) ends before the program's objects and statics go. Work that is still running after
    // `wait` (a tool that hangs) ends with the process, which then skips its teardown: every
    // file the program writes is written atomically. Returns `status`.
    static int finish(int status, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));
    // A start that ends before its event loop (it handed its URL over, or printed its version):
    // the reads started ahead end first, since they use Qt, which goes with the application and
    // the program's statics; then what it printed is flushed. Returns `status`.
    static int endEarly(int status);

    Program() = delete;
};
