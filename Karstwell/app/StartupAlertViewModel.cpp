/*
 * Holds the state and output of one check's repair and runs that repair. startFix() clears the
 * output and starts runFix(), which streams the repair's output, runs the check again and ends in
 * completed or failed. Each change is announced by a signal that the view follows. Only a repair
 * that worked reports an outcome from here, after a pause; after a failure the alert waits for the
 * user.
 */
#include "app/StartupAlertViewModel.h"

#include "app/App.h"
#include "core/ErrorText.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>

namespace {
// A coroutine of its own with the line taken by value, so the text lives in its frame and does not
// depend on the lambda that started it.
QCoro::Task<> streamSteps(Container* container, ShellOutputHandler output, QString line)
{
    co_await container->shell->attach(std::move(line), std::move(output), 120s);
}
} // namespace

namespace {
// One step list, taken once: the line shown is the line that runs, byte for byte.
EnvironmentCheck withDecidedSteps(EnvironmentCheck check)
{
    // Steps replace any description and command the check came with. The steps "a" and "b" become
    // "a && b", so b runs only if a succeeded. Without steps the check is left as it is.
    if (check.fixSteps && !check.fixSteps->isEmpty()) {
        const QString line = check.fixSteps->join(QStringLiteral(" && "));
        check.fixDescription = line;
        check.fixCommand = [line](Container* container, ShellOutputHandler output) {
            return streamSteps(container, std::move(output), line);
        };
    }
    return check;
}
} // namespace

StartupAlertViewModel::StartupAlertViewModel(EnvironmentCheck check, QObject* parent)
    : QObject(parent), check(withDecidedSteps(std::move(check)))
{
}

void StartupAlertViewModel::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

void StartupAlertViewModel::setOutputLines(QList<OutputLine> lines)
{
    m_outputLines = std::move(lines);
    Q_EMIT outputLinesChanged();
}

void StartupAlertViewModel::appendOutput(const QString& text, ShellStream stream)
{
    // Each call adds one entry with its own id, even if the text holds several lines.
    m_outputLines.append(OutputLine{QUuid::createUuid(), text, stream});
    Q_EMIT outputLinesChanged();
}

void StartupAlertViewModel::markFixApplied()
{
    // The state changes first, so the view already shows the result when the closing line arrives.
    setState(State::completed);
    appendOutput(QStringLiteral("\n") + localized(QStringLiteral("startup.fix.applied")), ShellStream::stdOut);
}

void StartupAlertViewModel::markFixNotResolved()
{
    // Leaves m_fixThrew alone, so the view says the problem was not resolved and not that the
    // repair did not complete.
    setState(State::failed);
    appendOutput(QStringLiteral("\n") + localized(QStringLiteral("startup.fix.not_resolved")), ShellStream::stdErr);
}

void StartupAlertViewModel::startFix()
{
    if (!check.fixCommand)
        return;
    setOutputLines({});
    setState(State::running);
    // The task is not awaited: a QCoro task starts at once and runs on by itself.
    runFix(check.fixCommand);
}

QCoro::Task<> StartupAlertViewModel::runFix(std::function<QCoro::Task<>(Container*, ShellOutputHandler)> fix)
{
    // The alert can be destroyed during any wait below, so self is tested after a wait before
    // members are used again.
    const QPointer<StartupAlertViewModel> self(this);
    // Output may come from any thread; each piece hops to the main thread, and is dropped when
    // the alert is gone by then.
    ShellOutputHandler output = [self](const QString& text, ShellStream stream) {
        // Posted to qApp and not to this object, which may be gone; self is then tested on the
        // main thread.
        QMetaObject::invokeMethod(
            qApp, [self, text, stream] {
                if (self)
                    self->appendOutput(text, stream);
            },
            Qt::QueuedConnection);
    };
    Container* container = App::shared().container.get();
    QString failure;
    bool threw = false;
    try {
        co_await fix(container, output);
    } catch (const AlertableError& e) {
        // What the user reads about it: which outcome, and what it means.
        threw = true;
        failure = e.titleText() + QStringLiteral(". ") + e.descriptionText();
    } catch (const std::exception& e) {
        threw = true;
        failure = errorText(e);
    } catch (...) {
        threw = true;
        failure = QStringLiteral("The repair failed.");
    }
    // Output queued while the repair ran comes before what is said about its end.
    QTimer settle;
    // The output calls are queued even from the main thread, so a zero timer lets the event loop
    // deliver them first.
    settle.setSingleShot(true);
    settle.start(0);
    co_await timeoutOf(settle);
    if (!self)
        co_return;
    if (threw) {
        // Set before the state, because the view reads it during the state signal.
        m_fixThrew = true;
        setState(State::failed);
        appendOutput(QStringLiteral("\nError: ") + failure, ShellStream::stdErr);
        co_return;
    }
    // The check decides whether the repair worked; a repair that ends without an exception is not
    // enough.
    const CheckResult after = co_await check.command(container);
    const bool stillFailing = after.failed();
    if (!self)
        co_return;
    settle.start(0);
    co_await timeoutOf(settle);
    if (!self)
        co_return;
    if (stillFailing)
        markFixNotResolved();
    else
        markFixApplied();
    // No outcome is reported after a failure, so the alert stays open until the user retries.
    if (m_state != State::completed)
        co_return;
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(completionDelay);
    co_await timeoutOf(pause);
    if (self && onComplete)
        onComplete(EnvironmentAlertOutcome::shouldContinue);
}
