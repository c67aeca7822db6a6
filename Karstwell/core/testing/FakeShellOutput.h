#pragma once

#include "core/process/ShellProtocol.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One scripted piece of a shell answer: waited for (when delays are allowed), then delivered
// unchanged on its stream.
struct FakeShellOutput
{
    double delay = 0;
    QString output;
    ShellStream stream = ShellStream::stdOut;

    static FakeShellOutput instant(const QString& output, ShellStream stream = ShellStream::stdOut)
    {
        return {0, output, stream};
    }
    static FakeShellOutput delayed(double delay, const QString& output, ShellStream stream = ShellStream::stdOut)
    {
        return {delay, output, stream};
    }

    // {"delay": 0.5, "output": "...", "stream": {"stdOut": {}}}; all three keys required.
    QJsonObject toJson() const;
    // Throws JsonDecodingError naming what is wrong.
    static FakeShellOutput fromJson(const QJsonValue& value);

    bool operator==(const FakeShellOutput&) const = default;
};
