#pragma once

#include "valet/PhpVersionSource.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

// The part of a composer.json the program reads. Every field is optional; a present value of
// another JSON type fails the whole file.
struct ComposerJson
{
    struct Platform
    {
        std::optional<QString> php;
    };
    struct Config
    {
        std::optional<Platform> platform;
    };

    std::optional<QMap<QString, QString>> dependencies;    // "require"
    std::optional<QMap<QString, QString>> devDependencies; // "require-dev"
    std::optional<Config> configuration;                   // "config"

    // Throws JsonDecodingError for invalid JSON, a top-level value that is not an object, or a
    // field of another type.
    static ComposerJson fromJson(const QByteArray& data);

    // "config"/"platform"/"php" first, then the "php" entry of "require", else ("???", unknown).
    std::pair<QString, PhpVersionSource> getPhpVersion() const;
    // The required packages whose names are notable (frameworks, drivers and "php").
    QMap<QString, QString> getNotableDependencies() const;
};
