#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// One run of an executable with what the marker texts leave out: whether it started, how it
// ended, and what it wrote to standard error.
struct CommandRun
{
    bool started = true;
    bool crashed = false; // ended by a signal
    int exitCode = 0;
    QByteArray out;
    QByteArray err;

    // What execute() answers for this run: the standard output as text, or a marker text.
    QString text() const;
    // Why the run gave no text to read, for the log and the user ("`php-config --version`
    // ended with exit status 1: …"); empty when it ended well and printed text.
    QString problem(const QString& what) const;
};

// Runs one executable directly (no shell, no PATH lookup) and returns everything it wrote.
// Failures come back as marker texts that callers compare against.
class CommandProtocol
{
public:
    static inline const QString uncaughtSignal = QStringLiteral("KARSTWELL_COMMAND_UNCAUGHT_SIGNAL");
    static inline const QString fileHandleReadFailure = QStringLiteral("KARSTWELL_FILE_HANDLE_READ_FAILURE");

    virtual ~CommandProtocol() = default;

    // True when every run is answered from memory and none starts a process.
    virtual bool answersFromMemory() const { return false; }

    virtual QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                            bool withStandardError) = 0;
    virtual QString execute(const QString& path, const QStringList& arguments, bool trimNewlines)
    {
        return execute(path, arguments, trimNewlines, false);
    }
    // The run with its exit status and standard error kept apart. The doubles answer from
    // execute(): a marker text stands for the failure it names.
    virtual CommandRun run(const QString& path, const QStringList& arguments);
};
