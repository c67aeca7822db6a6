#pragma once

#include "core/Log.h"

#include <QString>
#include <gtest/gtest.h>

namespace kwtest {

// Collects what the logger prints, at the info level, for one scope.
class LogCapture
{
public:
    LogCapture() : m_previous(Log::shared().verbosity())
    {
        Log::shared().setVerbosity(Log::Verbosity::info);
        ::testing::internal::CaptureStdout();
    }
    ~LogCapture()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStdout();
        Log::shared().setVerbosity(m_previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Ends the capture and answers what was printed.
    QString take()
    {
        m_taken = true;
        return QString::fromStdString(::testing::internal::GetCapturedStdout());
    }

private:
    Log::Verbosity m_previous;
    bool m_taken = false;
};

} // namespace kwtest
