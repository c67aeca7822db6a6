#pragma once

#include "php/ini/PhpConfigurationFile.h"
#include "core/versions/VersionNumber.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class Container;
class PhpExtension;

// The PHP version Homebrew links into its bin folder: version, health, the three limits the
// status menu shows, and the configuration files PHP actually loads.
class ActivePhpInstallation
{
public:
    // Display texts, named after the php.ini keys they show.
    struct Limits
    {
        QString memory_limit;
        QString upload_max_filesize;
        QString post_max_size;
        bool operator==(const Limits&) const = default;
    };

    // The raw answers of the linked PHP's tools, gathered off the main thread.
    struct Probe
    {
        bool phpConfigExists = false;
        std::optional<VersionNumber> version;
        bool hasErrorState = false;
        std::optional<QString> memoryLimit;
        std::optional<QString> uploadMaxFilesize;
        std::optional<QString> postMaxSize;
        QList<PhpConfigurationFile::Snapshot> iniFiles;

        // Blocking.
        static Probe gather(Container* container);
    };

    // Gathers a probe on the pool; absent when no php-config is linked. Never fails.
    static QCoro::Task<std::shared_ptr<ActivePhpInstallation>> load(Container* container);

    // Blocking: the effective value of one ini key as the linked PHP reports it.
    static QString readIniValue(Container* container, const QString& key);

    // One raw limit as shown: "-1" is "∞", 128M is "128MB", anything odd is "⚠️".
    static QString formatLimit(const QString& value);

    // Main thread.
    ActivePhpInstallation(Container* container, const Probe& probe);

    Container* container;
    const std::optional<VersionNumber> version;
    std::optional<Limits> limits;
    QList<std::shared_ptr<PhpConfigurationFile>> iniFiles;
    bool hasErrorState = false;

    // "php" when the linked version is the one the plain php formula stands for, else
    // "php@<major.minor>"; absent without a version.
    std::optional<QString> formula() const;
    // Every extension line of every loaded file, file by file, in line order.
    QList<std::shared_ptr<PhpExtension>> extensions() const;
};
