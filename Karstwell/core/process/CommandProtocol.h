#pragma once

#include <QString>
#include <QStringList>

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
};
