#pragma once

#include <QString>
#include <exception>

namespace KwAppUpdater {

// Why a download failed.
class DownloadError : public std::exception
{
public:
    enum class Kind
    {
        transport,
        httpStatus,
        fileSystem,
        timedOut,
        // More bytes than announced, or than the limit.
        tooLarge,
        // The disk filled up while saving.
        diskFull
    };

    DownloadError(Kind kind, QString detail, int status = 0)
        : kind(kind), status(status), detail(std::move(detail)), m_what(this->detail.toUtf8())
    {
    }
    const char* what() const noexcept override { return m_what.constData(); }

    Kind kind;
    // The response status for httpStatus.
    int status;
    // The underlying error's description for transport and fileSystem.
    QString detail;

private:
    QByteArray m_what;
};

} // namespace KwAppUpdater
