#pragma once

#include "KwAppUpdater/DownloadError.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>

namespace KwAppUpdater {

// Downloads one file over https to a path, streaming it to disk and computing its SHA-256 as the
// bytes arrive, so memory stays flat whatever the size. Throws DownloadError.
//
// It speaks HTTP/1.1 over a TLS socket itself: one GET per address, redirects followed only to
// https, bodies of a given length, chunked or ended by the server's close. A body ended by the
// TLS close_notify alone (the TCP connection left open) is a finished body, which Qt's own
// client does not see.
class FileDownloader : public QObject
{
    Q_OBJECT
public:
    // (bytes written so far, bytes expected in total; negative while the server gave no size)
    using Progress = std::function<void(qint64, qint64)>;

    explicit FileDownloader(Progress onProgress, QObject* parent = nullptr);
    ~FileDownloader() override;

    struct Result
    {
        // 64 lower-case hexadecimal digits.
        QString sha256;
        qint64 bytes = 0;
    };

    // Only https URLs are fetched. A transfer that receives nothing for stallTimeout, or
    // takes longer than hardTimeout as a whole, ends in timedOut. A response outside
    // 200-299 ends in httpStatus and writes nothing. The destination is replaced only when the
    // whole body has arrived. More bytes than the response announced, or than maximumBytes, end
    // in tooLarge; a full disk ends in diskFull.
    QCoro::Task<Result> download(QUrl from, QString to, std::chrono::duration<double> stallTimeout,
                                 std::chrono::duration<double> hardTimeout);

    // The most a download may bring without or within its announced length.
    qint64 maximumBytes = qint64(2) << 30;
    // The most the socket keeps in memory before it waits for the file to take it.
    qint64 readBufferSize = 4 * 1024 * 1024;
    // The most redirects followed.
    static constexpr int maximumRedirects = 5;

Q_SIGNALS:
    // One request has its outcome (internal).
    void requestEnded();

private:
    Progress m_onProgress;
};

} // namespace KwAppUpdater
