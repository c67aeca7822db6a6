#pragma once

#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "php/watch/ConfigWatchManager.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace phptest {

// A container with the real file system and paths, installed as the application's container for
// the test's lifetime, and a temporary folder for the files.
class DiskFixture
{
public:
    DiskFixture() : container(makeContainer()), scoped(container) {}

    static std::shared_ptr<Container> makeContainer()
    {
        auto c = std::make_shared<Container>();
        c->filesystem = std::make_shared<RealFileSystem>(c.get());
        c->paths = std::make_shared<Paths>(c.get());
        return c;
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString p = path(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return p;
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
    std::shared_ptr<Container> container;
    App::ScopedContainer scoped;
};

// Runs the real PHP with nothing but the given ini file; the standard output (and, when asked,
// the error output after it).
inline QString runPhp(const QString& iniFile, const QStringList& arguments, bool withErrors = false)
{
    QProcess php;
    php.setProgram(QStringLiteral("/usr/bin/php8.2"));
    php.setArguments(QStringList{QStringLiteral("-n"), QStringLiteral("-c"), iniFile} + arguments);
    php.start();
    php.waitForFinished(20000);
    QString out = QString::fromUtf8(php.readAllStandardOutput());
    if (withErrors)
        out += QString::fromUtf8(php.readAllStandardError());
    return out;
}

inline QString phpIniValue(const QString& iniFile, const QString& key)
{
    return runPhp(iniFile, {QStringLiteral("-r"), QStringLiteral("echo ini_get('%1');").arg(key)});
}

inline bool phpLoads(const QString& iniFile, const QString& module)
{
    const QStringList modules = runPhp(iniFile, {QStringLiteral("-m")}).split(QLatin1Char('\n'));
    for (const QString& m : modules)
        if (m.trimmed().compare(module, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A watcher that records when it was muted, so a test sees the order around a write.
class RecordingWatcher : public ConfigWatchManager
{
public:
    explicit RecordingWatcher(QString watchedFile) : watchedFile(std::move(watchedFile)) {}

    QCoro::Task<> suspend() override
    {
        events << QStringLiteral("suspend:") + QString::fromUtf8(DiskFixture::read(watchedFile));
        co_return;
    }
    QCoro::Task<> resume() override
    {
        events << QStringLiteral("resume:") + QString::fromUtf8(DiskFixture::read(watchedFile));
        co_return;
    }

    QString watchedFile;
    QStringList events;
};

// Installs a watcher on the application state for a scope.
class ScopedWatcher
{
public:
    explicit ScopedWatcher(std::shared_ptr<ConfigWatchManager> watcher)
        : m_previous(std::exchange(App::shared().configWatchManager, std::move(watcher)))
    {
    }
    ~ScopedWatcher() { App::shared().configWatchManager = std::move(m_previous); }

private:
    std::shared_ptr<ConfigWatchManager> m_previous;
};

} // namespace phptest
