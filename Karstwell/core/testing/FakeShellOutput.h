#pragma once

#include "core/process/ShellProtocol.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// One scripted piece of a shell answer: waited for (when delays are allowed), then delivered
// unchanged on its stream.
struct FakeShellOutput
{
    Seconds delay = 0s;
    QString output;
    ShellStream stream = ShellStream::stdOut;
    // When present, the piece delivers what this in-memory file holds at the time of the run
    // (nothing when there is no such file) after `output`: an answer that follows what earlier
    // commands left on the machine, such as a service's state.
    std::optional<QString> file;

    static FakeShellOutput instant(const QString& output, ShellStream stream = ShellStream::stdOut)
    {
        return {0s, output, stream, std::nullopt};
    }
    static FakeShellOutput delayed(Seconds delay, const QString& output, ShellStream stream = ShellStream::stdOut)
    {
        return {delay, output, stream, std::nullopt};
    }

    // {"delay": 0.5, "output": "...", "stream": {"stdOut": {}}}; all three keys required, "file"
    // optional.
    QJsonObject toJson() const;
    // Throws JsonDecodingError naming what is wrong.
    static FakeShellOutput fromJson(const QJsonValue& value);

    bool operator==(const FakeShellOutput&) const = default;
};
