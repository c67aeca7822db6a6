#pragma once

#include <functional>

class QObject;

// SIGTERM and SIGHUP (the system ending the program, the session going away) as a call on the
// thread that owns `context`, through the event loop. The handlers only write the signal's number
// to a pipe, which is all a signal handler may safely do; a notifier on the pipe's other end makes
// the call, so that the program ends the way a quit from its menu ends it.
namespace platform {

// Installs the handlers once; a later call replaces the receiver. `context` (the application)
// owns the notifier. False, with a warning, when the pipe or a handler cannot be set up.
bool deliverTerminationSignals(QObject* context, std::function<void(int signal)> receiver);

} // namespace platform
