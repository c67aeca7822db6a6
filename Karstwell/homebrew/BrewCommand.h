#pragma once

#include "core/Durations.h"
#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class Container;
class ShellProtocol;

// How far a Homebrew command has come: a fraction of the whole, its title and the current step.
struct BrewCommandProgress
{
    double value = 0;
    QString title;
    QString description;

    bool operator==(const BrewCommandProgress&) const = default;
};

// A Homebrew command that failed: the message for the user and what Homebrew printed.
class BrewCommandError : public KarstwellError
{
public:
    BrewCommandError(QString error, QStringList log = {})
        : KarstwellError(error), error(std::move(error)), log(std::move(log))
    {
    }
    QString error;
    QStringList log;
};

// Receives progress on the main thread; it neither waits nor throws.
using BrewProgressCallback = std::function<void(const BrewCommandProgress&)>;

// The output one run printed, appended from the shell's output thread, read after the run.
class BrewCommandLog
{
public:
    void append(const QString& chunk)
    {
        std::scoped_lock lock(m_lock);
        m_lines << chunk;
    }
    QStringList lines() const
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

// How long formula-changing commands may run; one place, so that tests can shorten them.
struct BrewCommandTimeouts
{
    // Installs, upgrades, reinstalls and taps.
    static Seconds install();
    // Removals.
    static Seconds removal();
    // For tests: both at once; a negative value restores the defaults (900 and 300 seconds).
    static void setForTesting(Seconds install, Seconds removal);
};

// A Homebrew command that changes which PHP versions or extensions are installed. Made for one
// user action and executed once, on the main thread.
class BrewCommand
{
public:
    virtual ~BrewCommand() = default;

    // Runs the whole operation; every failure of a Homebrew run is thrown as BrewCommandError.
    virtual QCoro::Task<> execute(ShellProtocol* shell, BrewProgressCallback onProgress) = 0;
    virtual QString getCommandTitle() const = 0;

    // Taps the required taps; then, when this Homebrew knows tap trust, stops with a clear error
    // if one of them is not trusted: trusting a tap is the user's own step, never taken here.
    // The container's diagnostics list the taps and their trust.
    QCoro::Task<> tapAndCheckRequiredTaps(Container* container, ShellProtocol* shell, BrewProgressCallback onProgress);
    // Runs one line with the install time-out, turning Homebrew's output into progress.
    QCoro::Task<> run(ShellProtocol* shell, QString command, BrewProgressCallback onProgress);
    // Runs one line with the removal time-out, keeping the output but reporting no progress.
    // Throws with `failure` as the message when the line ends with a status other than 0.
    static QCoro::Task<> runRemoval(ShellProtocol* shell, QString command, QString failure);

    // Logs and keeps one chunk of output and reports the step it shows, if any.
    static void handleOutputLine(const QString& chunk, BrewCommandLog& log, const BrewProgressCallback& onProgress,
                                 const QString& title);
    // The step a chunk of Homebrew output shows: its fraction and text.
    static std::optional<std::pair<double, QString>> progress(const QString& chunk);
    // The package named after a step marker.
    static std::optional<QString> packageName(const QString& chunk);

    // Calls the receiver on the main thread: at once when already there, else queued.
    static void report(const BrewProgressCallback& onProgress, const BrewCommandProgress& progress);

    // The exports the PHP version lines start with, and those of the extension lines (the same
    // four, in another order).
    static QString versionExports();
    static QString extensionExports();
    // exports, Homebrew's executable, the verb, each word quoted, and the suffix.
    static QString brewLine(const QString& exports, const QString& brew, const QString& verb, const QStringList& words,
                            const QString& suffix = {});
};
