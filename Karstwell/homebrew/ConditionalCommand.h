#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One shell line and whether it belongs to the sequence being built: callers write the whole
// sequence once, flag the lines that apply, and run or join the kept ones.
struct ConditionalCommand
{
    QString command;
    bool isIncluded = true;

    // The included lines, in list order.
    static QStringList includedCommands(const QList<ConditionalCommand>& commands)
    {
        QStringList kept;
        for (const ConditionalCommand& c : commands)
            if (c.isIncluded)
                kept << c.command;
        return kept;
    }
};
