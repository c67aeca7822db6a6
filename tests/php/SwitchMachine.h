/*
 * Sets up a fake machine on which a PHP switch can run and be checked by the command lines it
 * issued. A test first describes the machine with detect(), then optionally valet() and isolate(),
 * runs switchTo(), and compares lines() with what brewLine() builds. The state lives in the
 * container and the in-memory file system inherited from the base, and the recording shell shares
 * its tracker with the container.
 */
#pragma once

#include "FakePhpMachine.h"
#include "support/RunTask.h"

#include "core/process/BrewRunner.h"
#include "core/process/CommandTracker.h"
#include "core/files/Paths.h"
#include "core/testing/TrackableTestableShell.h"
#include "php/switching/InternalSwitcher.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"

#include <QStringList>

namespace kwtest {

// An in-memory Mac for switching: detected PHP versions, optionally Valet with its stubs and
// sites, and a shell that records every line into a command history.
class SwitchMachine : public FakePhpMachine
{
public:
    // The tracker comes first because the shell is built on it, and the container must get the
    // same one for both to see a single history.
    SwitchMachine()
    {
        tracker = std::make_shared<CommandTracker>(200);
        recorder = std::make_shared<TrackableTestableShell>(tracker, QHash<QString, BatchFakeShellOutput>{},
                                                            false, TestableShell::defaultPath, fs);
        container->shell = recorder;
        container->commandTracker = tracker;
    }

    // Detected versions, newest first, each reporting the given patch.
    void detect(const QStringList& versions)
    {
        // Keyed by version, while the list set below keeps the caller's order. Both come from the
        // same versions, so each listed one has an installation.
        QMap<QString, std::shared_ptr<PhpInstallation>> cache;
        for (const QString& v : versions) {
            PhpInstallation::Probe probe;
            // For example, 8.3 reports 8.3.4.
            probe.versionOutput = v + QStringLiteral(".4");
            cache.insert(v, std::make_shared<PhpInstallation>(container.get(), v, probe));
            fs->createIntermediateDirectories(QStringLiteral("/opt/homebrew/etc/php/") + v +
                                              QStringLiteral("/php-fpm.d"));
            fs->createIntermediateDirectories(QStringLiteral("/opt/homebrew/etc/php/") + v +
                                              QStringLiteral("/conf.d"));
        }
        container->phpEnvs->setAvailablePhpVersions(versions);
        container->phpEnvs->setCachedPhpInstallations(cache);
    }

    // Valet of the given major version, installed, with its stubs below ~/.composer.
    void valet(int major)
    {
        // The installed package and the version set below must agree: major 4 gives 4.0.0 in both.
        installValet(QString::number(major) + QStringLiteral(".0.0"));
        container->valet->setInstalled(true);
        container->valet->version = VersionNumber(major, 0, 0);
        // Cleared so that a second call starts afresh: valet(4) followed by valet(2) leaves no
        // isolated sites feature.
        container->valet->features.clear();
        if (major >= 3)
            container->valet->features << Valet::FeatureFlag::isolatedSites;
        const QString stubs = QStringLiteral("/Users/jane/.composer/vendor/laravel/valet/cli/stubs/");
        addFile(stubs + QStringLiteral("etc-phpfpm-valet.conf"), valetPoolStub);
        addFile(stubs + QStringLiteral("etc-phpfpm-error_log.ini"), errorLogStub);
        addFile(stubs + QStringLiteral("php-memory-limits.ini"), limitsStub);
    }

    // Adds a site pinned to a version. It appends without looking for duplicates, and needs the
    // container's valet to exist.
    void isolate(const QString& site, const QString& version)
    {
        auto s = std::make_shared<ValetSite>(
            container.get(), site, QStringLiteral("/Users/jane/Sites/") + site, QStringLiteral("test"));
        s->isolatedVersion = version;
        container->valet->sites << s;
    }

    // The switcher is a local object, which works because runTask() returns after the switch has
    // ended.
    void switchTo(const QString& version)
    {
        InternalSwitcher switcher(container.get());
        runTask(switcher.performSwitch(version));
        spinFor(20); // the history's records arrive through the event loop
    }

    // The recorded commands in the tracker's order. They arrive through the event loop, so read
    // them after switchTo() has spun it.
    QStringList lines() const
    {
        QStringList all;
        for (const LoggedCommand& c : tracker->commands())
            all << c.command;
        return all;
    }

    // Built by brewCommandLine() from the container's own paths, so a test can compare whole lines
    // without spelling out the prefix.
    QString brewLine(const QStringList& arguments, bool sudo = false) const
    {
        return brewCommandLine(*container->paths, arguments, sudo);
    }

    // VALET_USER and VALET_HOME_PATH are placeholders, stored here unreplaced.
    static inline const QString valetPoolStub =
        QStringLiteral("[valet]\nuser = VALET_USER\ngroup = staff\nlisten = "
                       "VALET_HOME_PATH/valet.sock\nlisten.owner = VALET_USER\n");
    static inline const QString errorLogStub =
        QStringLiteral("; VALET_USER\nphp_admin_value[error_log] = VALET_HOME_PATH/Log/php-fpm.log\n");
    static inline const QString limitsStub = QStringLiteral("memory_limit = 512M\n");

    std::shared_ptr<CommandTracker> tracker;
    // Kept apart from container->shell, which a test may wrap in another shell that passes its
    // lines on to this one.
    std::shared_ptr<TrackableTestableShell> recorder;
};

} // namespace kwtest
