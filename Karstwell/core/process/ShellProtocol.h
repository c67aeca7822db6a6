#pragma once

#include "core/Durations.h"
#include "core/KarstwellError.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>

// Everything one shell run wrote, decoded as UTF-8.
struct ShellOutput
{
    QString out;
    QString err;

    static ShellOutput empty() { return {}; }
    bool isEmpty() const { return out.isEmpty() && err.isEmpty(); }
    bool operator==(const ShellOutput&) const = default;
};

// The stream a piece of output came from.
enum class ShellStream { stdOut, stdErr, stdIn };

namespace ShellStreams {
QString name(ShellStream stream);
// {"stdErr": {}} and back; throws JsonDecodingError on any other shape.
QJsonValue toJson(ShellStream stream);
ShellStream fromJson(const QJsonValue& value);
} // namespace ShellStreams

// A streamed run that was still going when its time-out expired.
class ShellError : public KarstwellError
{
public:
    enum class Kind { timedOut };
    explicit ShellError(Kind kind = Kind::timedOut) : KarstwellError(QStringLiteral("timedOut")), kind(kind) {}
    Kind kind;
    bool operator==(const ShellError& other) const { return kind == other.kind; }
};

// What is known about a finished shell process.
struct ShellProcess
{
    QString launchPath;
    QStringList arguments;
    int exitCode = 0;
    bool terminatedBySignal = false; // ended through an uncaught signal
};

struct ShellRun
{
    ShellProcess process;
    ShellOutput output;
};

// Called once per decoded chunk of a streamed run. It may be called on any thread: a receiver
// that touches interface state hops to the main thread itself.
using ShellOutputHandler = std::function<void(const QString& chunk, ShellStream stream)>;

// Runs shell lines with Homebrew's bin folder first on PATH and the extra exports added.
class ShellProtocol
{
public:
    virtual ~ShellProtocol() = default;

    // True when every line is answered from memory at once: no process starts and nothing waits.
    virtual bool answersFromMemory() const { return false; }

    // The PATH of the user's login shell.
    virtual QString PATH() = 0;

    virtual QHash<QString, QString> exports() const = 0;
    virtual void setExports(const QHash<QString, QString>& exports) = 0;

    // Runs the line to completion, blocking the calling thread.
    virtual ShellOutput sync(const QString& line) = 0;
    // Never fails: failures give empty output.
    virtual QCoro::Task<ShellOutput> pipe(QString line) = 0;
    virtual QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) = 0;
    // Streams each decoded chunk to the handler (on any thread, see ShellOutputHandler) and
    // returns the finished process with its standard error. Standard output goes to the handler
    // only (the returned `out` is empty); without a handler both texts are returned. Throws
    // ShellError when the time-out (infinite or NaN for none) expires first, or the error of
    // starting the shell.
    virtual QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout) = 0;
    // Computes the login-shell PATH again and replaces the cached one.
    virtual QCoro::Task<> reloadEnvPath() = 0;
};
