#pragma once

#include "KwAppUpdater/KwCaskFile.h"
#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class Container;
class WebApiProtocol;

// Why the release cask file could not be read.
class CaskFileError : public KarstwellError
{
public:
    enum class Kind
    {
        requestFailed,
        invalidData,
        invalidFile
    };
    explicit CaskFileError(Kind kind) : KarstwellError(QStringLiteral("CaskFileError")), kind(kind) {}
    bool operator==(const CaskFileError& other) const { return kind == other.kind; }
    Kind kind;
};

// The release cask file the update-check endpoint serves: the package's cask file, read through
// the program's own file system and web client. "signature" (the archive's signature) is optional
// here and required by the self-updater.
class CaskFile : public KwCaskFile
{
public:
    CaskFile() = default;
    explicit CaskFile(KwCaskFile parsed) : KwCaskFile(std::move(parsed)) {}

    // Reasons for a rejection go to the log at error level.
    static std::optional<CaskFile> from(const QString& text);
    // A file URL through the container's file system (on the real one a regular file only),
    // anything else through its web client (default headers, 10 seconds); at most
    // KwCaskFile::maximumSize bytes, parsed off the main thread. Throws CaskFileError.
    // A web address is asked through `web`, or the container's web client when none is given.
    static QCoro::Task<std::optional<CaskFile>> from(QUrl url, Container* container, WebApiProtocol* web = nullptr);
};
