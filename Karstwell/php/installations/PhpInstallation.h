#pragma once

#include "core/Durations.h"
#include "php/ini/PhpConfigurationFile.h"
#include "core/versions/VersionNumber.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <memory>
#include <optional>

class Container;
class PhpExtension;

// One PHP version that Homebrew installed, seen through its "php@<major.minor>" opt entry:
// the exact version it reports, whether it runs, and the ini files it loads.
class PhpInstallation
{
public:
    // The raw answers of the installation's tools, gathered off the main thread.
    struct Probe
    {
        // php-config --version, trimmed; absent when php-config does not exist.
        std::optional<QString> versionOutput;
        // Why php-config gave no text to read (its exit status and error output, say); empty
        // when it answered.
        QString versionProblem;
        // php -v with standard error, trimmed; absent when php does not exist.
        std::optional<QString> healthOutput;
        QList<PhpConfigurationFile::Snapshot> iniFiles;
        // The tools did not answer within probeTimeout: the installation is not healthy.
        bool timedOut = false;

        Probe() = default;
        // Blocking: the same as gather().
        Probe(Container* container, const QString& version);

        // Blocking: runs the tools of the given major.minor version.
        static Probe gather(Container* container, const QString& version);
    };

    // How long detection waits for one installation's tools.
    static inline Seconds probeTimeout = 15s;

    // Main thread. `version` is the major.minor text that detection found.
    PhpInstallation(Container* container, const QString& version, const Probe& probe);

    Container* container;
    VersionNumber versionNumber;
    QList<std::shared_ptr<PhpConfigurationFile>> iniFiles;
    bool isPreRelease = false;
    bool isMissingBinary = false;
    bool isHealthy = true;

    // major.minor of versionNumber, never the patch.
    QString shortVersion() const;
    // "php" when this is the version the plain php formula stands for, else "php@<major.minor>".
    QString formula() const;

    // The ini files the given php binary names in its --ini report, one path per line.
    static QStringList listIniFiles(Container* container, const QString& php);
    // The extension lines of every ini file, in ini file order.
    QList<std::shared_ptr<PhpExtension>> extensions() const;
};
