#pragma once

#include "core/process/ShellProtocol.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// One delivery of command output: it may hold several lines or part of one.
struct OutputLine
{
    QUuid id = QUuid::createUuid();
    QString text;
    ShellStream stream = ShellStream::stdOut;

    // One line per text, in order, each with a fresh id and the same stream.
    static QList<OutputLine> lines(const QStringList& texts, ShellStream stream);
};
