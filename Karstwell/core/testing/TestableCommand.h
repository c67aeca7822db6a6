#pragma once

#include "core/process/CommandProtocol.h"

#include <QHash>
#include <mutex>

// The command runner's in-memory double: answers every command from a table keyed by the command
// line (the path, one space, the arguments joined by single spaces) and starts nothing.
class TestableCommand : public CommandProtocol
{
public:
    explicit TestableCommand(QHash<QString, QString> outputs = {});

    // The table's key for a run: the space after the path is there even without arguments.
    static QString commandLine(const QString& path, const QStringList& arguments);

    using CommandProtocol::execute;
    // The stored text, unchanged; both flags are ignored. A command missing from the table is
    // reported in the log by its key and answered with the read-failure marker.
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;

    QHash<QString, QString> outputs() const;
    void setOutputs(QHash<QString, QString> outputs);
    // Adds or replaces answers, keeping the others (a described change of the machine).
    void mergeOutputs(const QHash<QString, QString>& outputs);
    void setOutput(const QString& commandLine, const QString& output);

protected:
    // The answer for a key under the table's lock.
    QString answer(const QString& key) const;

private:
    mutable std::mutex m_lock;
    QHash<QString, QString> m_state;
};
