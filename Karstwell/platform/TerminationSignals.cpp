/*
 * Carries signals from handler context into the event loop through a non-blocking pipe.
 * deliverTerminationSignals() stores the receiver, then makes the pipe and its notifier, and
 * installs the handlers last, so that a handler has a pipe to write to from its first run. The
 * pipe stays open for later calls to reuse.
 */
#include "platform/TerminationSignals.h"

#include "platform/PlatformLog.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
// Turns null when the context deletes the notifier; the next deliverTerminationSignals() then
// makes a new one on the same pipe.
QPointer<QSocketNotifier> notifier;
std::function<void(int)>& receiverSlot()
{
    static std::function<void(int)> receiver;
    return receiver;
}

void onTerminationSignal(int signal)
{
    // write() may change errno, and the interrupted code may be just about to read its own.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe means the program has many signals to read already: one more changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

void readSignals()
{
    unsigned char numbers[64];
    // Reads until the pipe is empty, which shows as EAGAIN; a blocking pipe would hang the event
    // loop here.
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // The receiver is copied for each number, so one that replaces itself during the call is
        // not destroyed while it runs.
        for (ssize_t i = 0; i < n; ++i)
            if (const std::function<void(int)> receiver = receiverSlot())
                receiver(numbers[i]);
    }
}

} // namespace

namespace platform {

bool deliverTerminationSignals(QObject* context, std::function<void(int signal)> receiver)
{
    receiverSlot() = std::move(receiver);
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        warn(QStringLiteral("SIGTERM and SIGHUP cannot be turned into a quit: ") +
             QString::fromLocal8Bit(std::strerror(errno)));
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    if (!notifier) {
        notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { readSignals(); });
    }
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    // One failure does not stop the other signal's handler from being installed, and that handler
    // stays even though the result is false.
    for (const int signal : {SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            warn(QStringLiteral("The handler of signal %1 cannot be installed: %2")
                     .arg(signal)
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            installed = false;
        }
    }
    return installed;
}

} // namespace platform
