// The linked PHP's probe is bounded: a php-config that hangs makes the installation unhealthy when
// the probe time-out is up, and says so in the log.
#include "support/RunTask.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealCommand.h"
#include "core/process/RunBlocking.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(LinkedPhpProbe, AHangingPhpConfigMakesTheVersionUnhealthyAtTheProbeTimeOut)
{
    QTemporaryDir prefix;
    QDir(prefix.path()).mkpath(QStringLiteral("bin"));
    const QString pidFile = prefix.filePath(QStringLiteral("php-config.pid"));
    QFile script(prefix.filePath(QStringLiteral("bin/php-config")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 600\n").arg(pidFile).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    container->homebrewPrefixOverride = prefix.path();
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    container->paths = std::make_shared<Paths>(container.get());
    container->command = std::make_shared<RealCommand>();

    const Seconds saved = PhpInstallation::probeTimeout;
    PhpInstallation::probeTimeout = 1s;
    Log::Capture log;
    // Without the bound the load would wait the whole 600 s, past the run's own time-out.
    const auto installation = kwtest::runTask(ActivePhpInstallation::load(container.get()));
    PhpInstallation::probeTimeout = saved;
    ASSERT_TRUE(installation) << "a linked php-config exists";
    EXPECT_TRUE(installation->hasErrorState);
    EXPECT_FALSE(installation->version);
    EXPECT_TRUE(log.contains(QStringLiteral("The linked PHP did not answer within 1 s and is not healthy.")))
        << log.lines().join('\n').toStdString();

    // The hung tool is ended here, so that its probe does not outlive the test.
    ASSERT_TRUE(kwtest::spinUntil([&] { return QFileInfo(pidFile).size() > 0; }, 60000));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t hung = pid_t(pid.readAll().trimmed().toLongLong());
    ASSERT_GT(hung, 0);
    ::kill(hung, SIGKILL);
    EXPECT_TRUE(kwtest::spinUntil([] { return blockingPool().activeThreadCount() == 0; }, 60000));
}

} // namespace
