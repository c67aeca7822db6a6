#pragma once

#include "LogCapture.h"
#include "WatchTestSupport.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "menu/MainMenu.h"
#include "support/RunTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace watchtest {

// A real container whose Homebrew prefix is a temporary folder, in place as the application's,
// with a fresh status-menu controller whose background reloads and refreshes are counted.
class WatchTest : public ::testing::Test
{
protected:
    WatchTest() : container(makeContainer(prefixDir.path())), guard(container)
    {
        MainMenu::resetForTesting();
        QObject::connect(&MainMenu::shared(), &MainMenu::reloadedInBackground, &MainMenu::shared(), [this] {
            ++backgroundReloads;
            lastReloadAt = clock.elapsed();
        });
        QObject::connect(&MainMenu::shared(), &MainMenu::rebuilt, &MainMenu::shared(),
                         [this] { ++rebuilds; });
        clock.start();
    }

    ~WatchTest() override
    {
        App::shared().configWatchManager.reset();
        App::shared().homebrewWatchManager.reset();
        MainMenu::resetForTesting();
    }

    static std::shared_ptr<Container> makeContainer(const QString& prefix)
    {
        auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
        container->homebrewPrefixOverride = prefix;
        container->bind(false, false);
        return container;
    }

    QString prefix() const { return prefixDir.path(); }
    QString etc(const QString& relative) const
    {
        return container->paths->etcPath() + QLatin1Char('/') + relative;
    }

    // Makes a configuration folder as Homebrew lays it out.
    QString makeConfigFolder(const QString& version)
    {
        const QString folder = etc(QStringLiteral("php/") + version);
        QDir().mkpath(folder + QStringLiteral("/conf.d/sub"));
        writeFile(folder + QStringLiteral("/php.ini"), "memory_limit = 128M\n");
        writeFile(folder + QStringLiteral("/conf.d/ext-opcache.ini"), "zend_extension=opcache\n");
        writeFile(folder + QStringLiteral("/conf.d/sub/ext-xdebug.ini"), "zend_extension=xdebug\n");
        writeFile(folder + QStringLiteral("/conf.d/ext-intl.ini.disabled"), ";extension=intl\n");
        writeFile(folder + QStringLiteral("/conf.d/README.txt"), "not configuration\n");
        return folder;
    }

    // Waits for the given number of background reloads; afterwards for a quiet moment in which no
    // further one may come.
    bool waitForReloads(int expected, int timeoutMs = 10000)
    {
        return spinUntil([&] { return backgroundReloads >= expected; }, timeoutMs);
    }
    static void idle(int ms)
    {
        spinUntil([] { return false; }, ms);
    }

    QTemporaryDir prefixDir;
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    QElapsedTimer clock;
    int backgroundReloads = 0;
    int rebuilds = 0;
    qint64 lastReloadAt = -1;
};

} // namespace watchtest
