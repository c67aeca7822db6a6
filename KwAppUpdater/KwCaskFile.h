#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// A release description in the form of a Homebrew cask: only its key 'value' lines matter.
// A parsed cask always holds "version", "sha256", "url" and "name"; "signature" is optional.
class KwCaskFile
{
public:
    QHash<QString, QString> properties;

    QString version() const { return properties.value(QStringLiteral("version")); }
    QString url() const { return properties.value(QStringLiteral("url")); }
    QString sha256() const { return properties.value(QStringLiteral("sha256")); }
    QString name() const { return properties.value(QStringLiteral("name")); }
    // The release archive's detached signature (base64); empty when the cask carries none.
    QString signature() const { return properties.value(QStringLiteral("signature")); }
    // The bundle identifier the signature vouches for; empty when the cask names none.
    QString identifier() const { return properties.value(QStringLiteral("identifier")); }

    // The largest cask text that is read or parsed.
    static constexpr qint64 maximumSize = 1024 * 1024;

    // Parses the text (at most maximumSize bytes of it); every rejection is one line handed to the logger, and nothing is returned.
    static std::optional<KwCaskFile> parse(const QString& text,
                                           const std::function<void(const QString&)>& logError);
    // Reads a file URL directly (a regular file of at most maximumSize bytes), or downloads an
    // https URL with curl (10 seconds and maximumSize bytes at most);
    // blocks the caller. Lines go to the package's logger.
    static std::optional<KwCaskFile> from(const QUrl& url);
};
