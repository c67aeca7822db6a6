#pragma once

#include "core/process/CommandProtocol.h"

#include <QHash>
#include <memory>
#include <mutex>

class TestableFileSystem;

// The command runner's in-memory double: answers every command from a table keyed by the command
// line (the path, one space, the arguments joined by single spaces) and starts nothing.
//
// With the machine's file system it answers as the program that would really run: a key naming
// the executable a link leads to (/opt/homebrew/Cellar/php/8.4.5/bin/php-config for
// /opt/homebrew/bin/php-config) is preferred to the key naming the link, so relinking a version
// changes the answers. A PHP asked for one ini value that has no answer of its own reads it
// as PHP does: from its php.ini and then its scanned folder's .ini files in name order, the last
// assignment winning; where the files are is what that PHP's own `--ini` answer reports.
class TestableCommand : public CommandProtocol
{
public:
    explicit TestableCommand(QHash<QString, QString> outputs = {},
                             std::shared_ptr<TestableFileSystem> filesystem = nullptr);

    bool answersFromMemory() const override { return true; }

    // The table's key for a run: the space after the path is there even without arguments.
    static QString commandLine(const QString& path, const QStringList& arguments);

    using CommandProtocol::execute;
    // The stored text, unchanged; both flags are ignored. A command missing from the table is
    // reported in the log by its key and answered with the read-failure marker.
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;

    QHash<QString, QString> outputs() const;
    // Adds or replaces answers, keeping the others (a described change of the machine).
    void mergeOutputs(const QHash<QString, QString>& outputs);
    void setOutput(const QString& commandLine, const QString& output);

protected:
    // The answer for a run under the table's lock.
    QString answer(const QString& path, const QStringList& arguments) const;

private:
    std::optional<QString> stored(const QString& key) const;
    std::optional<QString> iniValue(const QString& executable, const QStringList& arguments) const;

    const std::shared_ptr<TestableFileSystem> m_filesystem;
    mutable std::mutex m_lock;
    QHash<QString, QString> m_state;
};
