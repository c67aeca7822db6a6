/*
 * Runs one global Composer update and carries it from the button press to a success or failure
 * report. updateGlobalDependencies stores the completion, marks the environment busy, opens a
 * window and queues performUpdate, which awaits runGlobalUpdate. Output pieces, the closing flush
 * and the final report are all queued to the main thread, and that queue order keeps the report
 * behind the last line of output. Both reports let go of the window, clear the busy state and then
 * call the completion.
 */
#include "valet/ComposerWindow.h"
#include "core/process/ShellQuote.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/RedactedStream.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Localization.h"
#include "valet/Valet.h"
#include "valet/ValetPhpEnvironment.h"

#include <QCoreApplication>
#include <QTimer>
#include <exception>

namespace {

// Kept inside a function so that it is constructed on first use; all runs share it, and it stays
// empty until setWindowFactory is called.
ComposerProgressWindowFactory& windowFactory()
{
    static ComposerProgressWindowFactory factory;
    return factory;
}

ComposerWindow::Notifier& notifier()
{
    static ComposerWindow::Notifier installed;
    return installed;
}

// Runs the function on the main thread, after what was queued there before it.
template <typename F> void onMainThread(F function)
{
    // Queued even when the caller is already on the main thread, so the function never runs inside
    // the call that posts it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(function), Qt::QueuedConnection);
}

} // namespace

ComposerWindow::ComposerWindow(Container* c) : container(c) {}

ComposerWindow::~ComposerWindow()
{
    Log::perf(QStringLiteral("deinit: ComposerWindow.deinit"));
}

void ComposerWindow::setWindowFactory(ComposerProgressWindowFactory factory)
{
    windowFactory() = std::move(factory);
}

void ComposerWindow::setNotifier(Notifier installed)
{
    notifier() = std::move(installed);
}

void ComposerWindow::setBusy(bool busy)
{
    ValetPhpEnvironment::setBusy(container, busy);
}

void ComposerWindow::updateGlobalDependencies(bool notify, Completion done)
{
    shouldNotify = notify;
    completion = std::move(done);
    // Detection runs only when no path is known yet; the second check decides whether it found
    // one.
    if (!container->paths->composer())
        container->paths->detectComposerBinary();
    if (!container->paths->composer()) {
        KwAlert()
            .withInformation(localized(QStringLiteral("alert.composer_missing.title")),
                             localized(QStringLiteral("alert.composer_missing.subtitle")),
                             localized(QStringLiteral("alert.composer_missing.desc")))
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
        // The caller still learns that nothing was updated.
        if (completion)
            completion(false);
        return;
    }
    // Set only after the Composer check, so the early return above has no busy state to undo.
    setBusy(true);
    const QString title = localized(QStringLiteral("alert.composer_progress.title"));
    const QString description = localized(QStringLiteral("alert.composer_progress.info"));
    window = windowFactory() ? windowFactory()(title, description) : nullptr;
    // Covers both a missing factory and one that returns null, so window is set from here until a
    // report releases it.
    if (!window)
        window = std::make_shared<RecordedProgressWindow>(title, description);
    window->setInfo(true);
    // The captured pointer keeps this object alive until the queued call runs; shared_from_this
    // needs the object to be owned by a shared_ptr already.
    auto self = shared_from_this();
    onMainThread([self] { self->performUpdate(); });
}

QCoro::Task<> ComposerWindow::performUpdate()
{
    auto self = shared_from_this();
    bool failed = false;
    try {
        // A non-zero exit code does not throw: runGlobalUpdate queues that failure itself. Only an
        // exception, such as the time-out, leads to the report below, so a run is reported once.
        co_await runGlobalUpdate();
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed)
        onMainThread([self] { self->presentFailure(); });
}

QCoro::Task<> ComposerWindow::runGlobalUpdate()
{
    auto self = shared_from_this();
    // The path goes in as one quoted word, like every other path in a line.
    const QString line = shellQuote(container->paths->composer().value_or(QStringLiteral("composer"))) +
                         QStringLiteral(" global update");
    if (window)
        window->addToConsole(line + QLatin1Char('\n'));
    // The output callbacks hold only a weak pointer, so they don't prolong this object's life;
    // text that arrives after the window was released is dropped.
    std::weak_ptr<ComposerWindow> weak = self;
    // Composer's output is shown as the log writes it: whole lines, redacted, in order (so that a
    // credential cut between two pieces, or an auth JSON printed over several lines, is redacted
    // whole). The last line is shown once the output has ended.
    auto output = std::make_shared<RedactedStream>();
    auto show = [weak](const QString& text) {
        if (auto alive = weak.lock(); alive && alive->window && !text.isEmpty())
            alive->window->addToConsole(text);
    };
    auto handler = [output, show](const QString& chunk, ShellStream) {
        // The stream is touched only inside queued functions, so its pieces are added one at a
        // time and in the order they were posted.
        onMainThread([output, show, chunk] { show(output->add(chunk)); });
    };
    ShellRun run;
    std::exception_ptr failure;
    try {
        run = co_await container->shell->attach(line, handler, timeout);
    } catch (...) {
        // Held back rather than passed on at once, so that the flush below is queued on the
        // failing path too, ahead of the report that performUpdate queues.
        failure = std::current_exception();
    }
    onMainThread([output, show] { show(output->finish()); });
    if (failure)
        std::rethrow_exception(failure);
    // Success needs both an exit code of 0 and an end that no signal caused.
    if (run.process.exitCode != 0 || run.process.terminatedBySignal)
        onMainThread([self] { self->presentFailure(); });
    else
        onMainThread([self] { self->presentSuccess(); });
}

QCoro::Task<> ComposerWindow::presentSuccess()
{
    auto self = shared_from_this();
    // Leaves the finished output on screen for a second before the window closes.
    co_await delay(1s);
    if (window)
        window->close();
    if (shouldNotify.value_or(false)) {
        const QString title = localized(QStringLiteral("alert.composer_success.title"));
        const QString body = localized(QStringLiteral("alert.composer_success.info"));
        if (notifier())
            notifier()(title, body, PreferenceName::notifyAboutGlobalComposerStatus);
        else
            Log::info(title + QStringLiteral(": ") + body);
    }
    window.reset();
    if (container->valet)
        co_await container->valet->updateVersionNumber();
    // Cleared only after the version number was refreshed, so the environment counts as busy
    // during that step as well.
    setBusy(false);
    if (completion)
        completion(true);
}

void ComposerWindow::presentFailure()
{
    if (window) {
        window->setInfo(false);
        window->setTitle(localized(QStringLiteral("alert.composer_failure.title")));
        window->setDescriptionText(localized(QStringLiteral("alert.composer_failure.info")));
        window->keepOpenUntilClosed();
    }
    window.reset();
    setBusy(false);
    if (completion)
        completion(false);
}
