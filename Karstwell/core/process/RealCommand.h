#pragma once

#include "core/process/CommandProtocol.h"

// Starts the executable itself (no shell, no PATH lookup), waits for it and returns what it
// wrote, or one of the marker texts. Stateless: any number of runs may go on at once on
// different threads. Blocks the calling thread, so callers on the main thread go through
// runBlocking.
class RealCommand : public CommandProtocol
{
public:
    using CommandProtocol::execute;
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;
    CommandRun run(const QString& path, const QStringList& arguments) override;

    // Drops every empty line: split at each line break character, joined again with "\n".
    static QString trimmingNewlines(const QString& text);
};
