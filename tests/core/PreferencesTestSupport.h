#pragma once

// Shared by the preference, statistics, localisation and configuration tests: a container with
// preferences on a store of the test's own, a recording shell, and the log as text.

#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/files/RealFileSystem.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableFileSystem.h"
#include "core/settings/UserDefaultsInMemory.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace kwprefs {

// Writes the log at info level into a text for the object's lifetime.
class CapturedLog
{
public:
    CapturedLog()
    {
        Log::shared().setVerbosity(Log::Verbosity::info);
        ::testing::internal::CaptureStdout();
    }
    ~CapturedLog()
    {
        if (!m_done)
            text();
        Log::shared().resetForTesting();
    }
    // Ends the capture and returns what was logged.
    QString text()
    {
        if (!m_done) {
            m_text = QString::fromStdString(::testing::internal::GetCapturedStdout());
            m_done = true;
        }
        return m_text;
    }

private:
    bool m_done = false;
    QString m_text;
};

// Records every line; with `execute` the pipe lines really run through /bin/sh.
class RecordingShell : public ShellProtocol
{
public:
    QString PATH() override { return path; }
    QHash<QString, QString> exports() const override
    {
        std::scoped_lock lock(m_lock);
        return m_exports;
    }
    void setExports(const QHash<QString, QString>& e) override
    {
        std::scoped_lock lock(m_lock);
        m_exports = e;
    }
    ShellOutput sync(const QString& line) override { return runLine(line); }
    QCoro::Task<ShellOutput> pipe(QString line) override { co_return runLine(line); }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds) override { co_return runLine(line); }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler, Seconds) override
    {
        co_return ShellRun{{}, runLine(line)};
    }
    QCoro::Task<> reloadEnvPath() override { co_return; }

    QStringList lines() const
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

    bool execute = false;
    QString path;

private:
    ShellOutput runLine(const QString& line)
    {
        {
            std::scoped_lock lock(m_lock);
            m_lines.append(line);
        }
        if (!execute)
            return {};
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        process.waitForFinished(-1);
        return {QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    mutable std::mutex m_lock;
    QStringList m_lines;
    QHash<QString, QString> m_exports;
};

// A container in the application's place with its own user defaults (in memory unless given),
// the disk or the in-memory file system, and a recording shell. Preferences are made by
// makePreferences(), so that a test can prepare the store first.
class PrefsEnvironment
{
public:
    explicit PrefsEnvironment(bool inMemoryFileSystem = false,
                              std::shared_ptr<UserDefaults> store = std::make_shared<UserDefaultsInMemory>())
        : defaults(std::move(store)),
          container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))),
          m_defaultsGuard(defaults), m_containerGuard(container)
    {
        if (inMemoryFileSystem)
            container->filesystem =
                std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
        else
            container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->paths = std::make_shared<Paths>(container.get());
        shell = std::make_shared<RecordingShell>();
        container->shell = shell;
        Stats::resetInMemoryStoreForTesting();
    }

    Preferences& makePreferences()
    {
        container->preferences = std::make_shared<Preferences>(container.get());
        return *container->preferences;
    }

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Container> container;
    std::shared_ptr<RecordingShell> shell;

private:
    UserDefaults::Scoped m_defaultsGuard;
    App::ScopedContainer m_containerGuard;
};

} // namespace kwprefs
