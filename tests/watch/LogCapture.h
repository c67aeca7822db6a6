#pragma once

#include "core/Log.h"

#include <QString>
#include <QTemporaryFile>

// Collects what the logger writes to standard output for one scope, at the given verbosity, and
// passes it on to the real output afterwards.
class LogCapture
{
public:
    explicit LogCapture(Log::Verbosity verbosity = Log::Verbosity::performance);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const;
    bool contains(const QString& part) const { return text().contains(part); }
    int count(const QString& part) const { return text().count(part); }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    Log::Verbosity m_previous;
};
