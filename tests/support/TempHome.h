#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kwtest {

// A fresh HOME for one test, restored afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// A fixture whose every test gets its own temporary HOME.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome home;
};

// Sets (or unsets, with an empty optional) one environment variable for a scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ScopedEnv(const char* name, std::nullptr_t);
    ~ScopedEnv();

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace kwtest
