#pragma once

#include "core/process/LoggedCommand.h"

#include <QList>
#include <QObject>
#include <QUuid>

// The history of the newest commands and shell lines the program ran, oldest first. It lives on
// the main thread: start/complete/commands are called there only. Code on other threads uses
// queueStart/queueCompletion, which hand the change to the main thread without waiting.
class CommandTracker : public QObject
{
    Q_OBJECT
public:
    explicit CommandTracker(int limit, QObject* parent = nullptr);

    // How many records are kept (the container uses 200).
    const int limit;

    const QList<LoggedCommand>& commands() const { return m_commands; }

    // Appends a running record and drops the oldest beyond the limit; returns the identifier.
    virtual QUuid start(const QString& command, const QUuid& id);
    // Marks the first record with this identifier finished; an unknown one changes nothing.
    virtual void complete(const QUuid& id);

    // Thread-safe and never waiting: a fresh identifier whose start is queued to the main thread.
    QUuid queueStart(const QString& command);
    // Thread-safe and never waiting; queued after every start queued before it.
    void queueCompletion(const QUuid& id);

Q_SIGNALS:
    // Every change of the list.
    void commandsChanged();

private:
    QList<LoggedCommand> m_commands;
};
