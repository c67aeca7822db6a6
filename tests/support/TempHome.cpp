/*
 * Changes environment variables for a scope and writes the saved values back on destruction, so
 * nested scopes must end innermost first.
 */
#include "support/TempHome.h"

#include <QDir>

namespace kwtest {

TempHome::TempHome() : m_dir(QDir::tempPath() + QStringLiteral("/karstwell-test-XXXXXX")), m_previous(qgetenv("HOME"))
{
    qputenv("HOME", m_dir.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    qputenv("HOME", m_previous);
}

// Only the pointer is kept, so the name must outlive this object.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
{
    qputenv(name, value);
}

ScopedEnv::ScopedEnv(const char* name, std::nullptr_t)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
{
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // An unset variable and an empty one both read as empty; the flag tells them apart.
    if (m_wasSet)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}

} // namespace kwtest
