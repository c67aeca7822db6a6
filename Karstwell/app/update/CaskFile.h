#pragma once

#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

class Container;

// Why the release cask file could not be read.
class CaskFileError : public KarstwellError
{
public:
    enum class Kind { requestFailed, invalidData, invalidFile };
    explicit CaskFileError(Kind kind) : KarstwellError(QStringLiteral("CaskFileError")), kind(kind) {}
    bool operator==(const CaskFileError& other) const { return kind == other.kind; }
    Kind kind;
};

// The release cask file the update-check endpoint serves: its key 'value' lines. It exists only
// with "version", "sha256", "url" and "name"; "signature" (the archive's signature) is optional here
// and required by the self-updater.
class CaskFile
{
public:
    QHash<QString, QString> properties;

    QString version() const { return properties.value(QStringLiteral("version")); }
    QString sha256() const { return properties.value(QStringLiteral("sha256")); }
    QString url() const { return properties.value(QStringLiteral("url")); }
    QString name() const { return properties.value(QStringLiteral("name")); }
    QString signature() const { return properties.value(QStringLiteral("signature")); }

    // Reasons for a rejection go to the log at error level.
    static std::optional<CaskFile> from(const QString& text);
    // A file URL through the container's file system, anything else through its web client
    // (default headers, 10 seconds). Throws CaskFileError.
    static QCoro::Task<std::optional<CaskFile>> from(QUrl url, Container* container);
};
