#include "KwAppUpdater/FileDownloader.h"

#include <QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <vector>
#include <openssl/evp.h>

namespace KwAppUpdater {

namespace {

// SHA-256 over the bytes as they arrive.
class StreamingSha256
{
public:
    StreamingSha256() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
    }
    void add(const char* bytes, qint64 size) { EVP_DigestUpdate(m_context.get(), bytes, size_t(size)); }
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

} // namespace

FileDownloader::FileDownloader(Progress onProgress, QObject* parent)
    : QObject(parent), m_onProgress(std::move(onProgress)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
}

FileDownloader::~FileDownloader() = default;

QCoro::Task<FileDownloader::Result> FileDownloader::download(QUrl from, QString to, double stallTimeout,
                                                             double hardTimeout)
{
    if (from.scheme() != QStringLiteral("https"))
        throw DownloadError(DownloadError::Kind::transport,
                            QStringLiteral("Only secure (https) downloads are allowed."));

    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    QFile file(partial);
    // Unbuffered: every chunk goes straight from the read buffer to the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw DownloadError(DownloadError::Kind::fileSystem, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QNetworkRequest request(from);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    // Keep no more than this in memory: reading pauses the socket until it is drained.
    reply->setReadBufferSize(readBufferSize);

    StreamingSha256 hash;
    qint64 written = 0;
    bool timedOut = false;
    bool badStatus = false;
    bool tooLarge = false;
    bool diskFull = false;
    QString writeError;
    const qint64 limit = maximumBytes;
    std::vector<char> buffer(size_t(256 * 1024));

    QTimer stall, hard;
    stall.setSingleShot(true);
    hard.setSingleShot(true);
    auto abortWith = [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    };
    connect(&stall, &QTimer::timeout, reply, abortWith);
    connect(&hard, &QTimer::timeout, reply, abortWith);
    stall.start(int(std::max(0.0, stallTimeout) * 1000));
    hard.start(int(std::max(0.0, hardTimeout) * 1000));

    auto status = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        stall.start();
        const int code = status();
        if (code != 0 && (code < 200 || code > 299)) {
            // An error page is never written to the destination.
            badStatus = true;
            reply->readAll();
            return;
        }
        // The announced length, when there is one, is all that may come; nothing beyond the limit.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const qint64 allowed = announced > 0 ? std::min(announced, limit) : limit;
        while (reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(buffer.data(), qint64(buffer.size()));
            if (n <= 0)
                break;
            if (written + n > allowed) {
                tooLarge = true;
                reply->abort();
                return;
            }
            hash.add(buffer.data(), n);
            errno = 0;
            if (file.write(buffer.data(), n) != n && writeError.isEmpty()) {
                diskFull = errno == ENOSPC || errno == EDQUOT;
                writeError = file.errorString();
                reply->abort();
                return;
            }
            written += n;
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, &written, &stall](qint64, qint64 total) {
        stall.start();
        if (m_onProgress)
            m_onProgress(written, total);
    });

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    // Whatever arrived with the last signal.
    if (reply->bytesAvailable() > 0 && writeError.isEmpty() && !timedOut && !tooLarge)
        Q_EMIT reply->readyRead();
    stall.stop();
    hard.stop();

    const int code = status();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    file.close();

    auto discard = [&partial] { QFile::remove(partial); };
    if (timedOut) {
        discard();
        throw DownloadError(DownloadError::Kind::timedOut, QString());
    }
    if (tooLarge) {
        discard();
        throw DownloadError(DownloadError::Kind::tooLarge, QString());
    }
    if (!writeError.isEmpty()) {
        discard();
        throw DownloadError(diskFull ? DownloadError::Kind::diskFull : DownloadError::Kind::fileSystem,
                            writeError);
    }
    if (badStatus || (code != 0 && (code < 200 || code > 299))) {
        discard();
        throw DownloadError(DownloadError::Kind::httpStatus, QString(), code);
    }
    if (error == QNetworkReply::TimeoutError) {
        discard();
        throw DownloadError(DownloadError::Kind::timedOut, QString());
    }
    if (error != QNetworkReply::NoError) {
        discard();
        throw DownloadError(DownloadError::Kind::transport, errorText);
    }
    QFile::remove(to);
    if (!QFile::rename(partial, to)) {
        discard();
        throw DownloadError(DownloadError::Kind::fileSystem,
                            QStringLiteral("The file could not be moved to %1.").arg(to));
    }
    co_return Result{hash.hex(), written};
}

} // namespace KwAppUpdater
