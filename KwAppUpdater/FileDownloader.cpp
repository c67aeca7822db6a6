/*
 * Downloads one https file and gives back its SHA-256 and size. A coroutine runs one request per
 * address and follows redirects; each request speaks HTTP/1.1 on its own TLS socket and hands body
 * bytes to one disk writer, which hashes and writes them on two threads. The bytes go to a ".part"
 * file that gets the final name after the writer has finished without an error. Both a finished
 * request and an expired timer wake the coroutine through the requestEnded signal. The writer must
 * be finished before its digest is read and before the file is closed.
 */
#include "KwAppUpdater/FileDownloader.h"

#include <QCoroSignal>
#include <QFile>
#include <QSslSocket>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <utility>
#include <vector>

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
    // Ends the digest, so call it once, after the last add(). The result is 64 lowercase hex
    // characters.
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

// Hashes and writes the body on two threads of their own while the socket thread decrypts the
// next bytes. A fixed set of buffers goes round between them, so memory stays flat: when all are
// in flight the caller waits for the disk. Each buffer goes to both threads and is free again
// once both are done with it.
class DiskWriter
{
public:
    // Uses the descriptor without owning it: the caller keeps it open until finish() has returned.
    // The threads start in the constructor's body, when the members they use already exist.
    explicit DiskWriter(int fd) : m_fd(fd), m_buffers(bufferCount)
    {
        for (size_t i = 0; i < bufferCount; ++i)
            m_free.push_back(i);
        m_hasher = std::thread([this] { consume(m_hashQueue, [this](const Buffer& b) {
                                   m_hash.add(b.bytes.data(), qint64(b.used));
                                   return 0;
                               }); });
        m_writer = std::thread([this] { consume(m_writeQueue, [this](const Buffer& b) { return write(b); }); });
    }
    // Joins the threads if nobody has called finish() yet; destroying a std::thread that is still
    // joinable would end the program.
    ~DiskWriter() { finish(); }

    // Copies the bytes in; false once a write has failed (errorNumber tells why).
    bool push(const char* data, qint64 size)
    {
        while (size > 0) {
            if (m_current < 0) {
                std::unique_lock lock(m_mutex);
                // A failed write ends the wait as well, and the error is looked at before a buffer
                // is taken, so no new data is accepted after a failure.
                m_changed.wait(lock, [this] { return !m_free.empty() || m_error != 0; });
                if (m_error != 0)
                    return false;
                m_current = qint64(m_free.back());
                m_free.pop_back();
                m_buffers[size_t(m_current)].used = 0;
            }
            Buffer& buffer = m_buffers[size_t(m_current)];
            // Data may span buffers: with 1,048,000 of 1,048,576 bytes used, 1,000 new bytes split
            // into 576 here, which fills and queues the buffer, and 424 in the next one.
            const size_t take = std::min(size_t(size), bufferSize - buffer.used);
            std::memcpy(buffer.bytes.data() + buffer.used, data, take);
            buffer.used += take;
            data += take;
            size -= qint64(take);
            if (buffer.used == bufferSize)
                queueCurrent();
        }
        std::lock_guard lock(m_mutex);
        return m_error == 0;
    }

    // Room in the current buffer to read into directly (waits for a free buffer when all are in
    // flight); empty once a write has failed. `commit` then counts what was put there.
    std::pair<char*, size_t> region()
    {
        // A partly filled buffer is continued first, so bytes that came through push() and bytes
        // read in place afterwards stay in order.
        if (m_current < 0) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_free.empty() || m_error != 0; });
            if (m_error != 0)
                return {nullptr, 0};
            m_current = qint64(m_free.back());
            m_free.pop_back();
            m_buffers[size_t(m_current)].used = 0;
        }
        Buffer& buffer = m_buffers[size_t(m_current)];
        return {buffer.bytes.data() + buffer.used, bufferSize - buffer.used};
    }
    // Call it after a region() that gave room, with at most that many bytes. A full buffer is
    // queued at once, so the next region() has room again unless a write has failed.
    void commit(size_t size)
    {
        Buffer& buffer = m_buffers[size_t(m_current)];
        buffer.used += size;
        if (buffer.used == bufferSize)
            queueCurrent();
    }

    // Waits until everything is hashed and on disk; false when a write failed.
    bool finish()
    {
        // The threads are joinable until the first call has joined them, so a second call, such as
        // the destructor's, just reports the result again.
        if (m_writer.joinable()) {
            // The last buffer is usually not full; without this its bytes would be missing from
            // both the file and the digest.
            if (m_current >= 0)
                queueCurrent();
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            m_changed.notify_all();
            m_hasher.join();
            m_writer.join();
        }
        // No lock is needed here: both threads have ended, and the joins make their last changes
        // visible.
        return m_error == 0;
    }
    int errorNumber() const { return m_error; }
    QString hex() { return m_hash.hex(); }

private:
    // Eight buffers of 1 MiB each bound the memory for data in flight to 8 MiB, whatever the
    // file's size.
    static constexpr size_t bufferSize = size_t(1) << 20;
    static constexpr size_t bufferCount = 8;
    struct Buffer
    {
        std::vector<char> bytes = std::vector<char>(bufferSize);
        size_t used = 0;
        // How many of the two threads still need the buffer; at 0 it goes back to the free list.
        int users = 0;
    };

    // Needs a current buffer. The user count and both queue entries are set under one lock, so
    // neither thread can release the buffer before the other one is counted. Afterwards the caller
    // must not touch it.
    void queueCurrent()
    {
        {
            std::lock_guard lock(m_mutex);
            m_buffers[size_t(m_current)].users = 2;
            m_hashQueue.push_back(size_t(m_current));
            m_writeQueue.push_back(size_t(m_current));
        }
        m_current = -1;
        m_changed.notify_all();
    }

    int write(const Buffer& buffer)
    {
        size_t done = 0;
        // write() may take fewer bytes than asked for, so the rest is offered again until the
        // buffer is done.
        while (done < buffer.used) {
            const ssize_t n = ::write(m_fd, buffer.bytes.data() + done, buffer.used - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno, so it is reported as EIO; treating it as progress would
            // loop forever.
            if (n <= 0)
                return n < 0 ? errno : EIO;
            done += size_t(n);
        }
        return 0;
    }

    // The loop of both threads: take the oldest index, work on that buffer, give up the claim on
    // it. The two differ in their queue and their work.
    template <typename Work> void consume(std::deque<size_t>& queue, Work work)
    {
        for (;;) {
            size_t index = 0;
            bool failed = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !queue.empty() || m_closing; });
                // The wait returns with an empty queue only when closing, so everything queued
                // before finish() is still handled.
                if (queue.empty())
                    return;
                index = queue.front();
                queue.pop_front();
                failed = m_error != 0;
            }
            // The work runs without the lock, so hashing, writing and filling can overlap. After
            // an error the buffers are still taken and released but no longer worked on, which
            // lets the queues drain and the threads end.
            const int error = failed ? 0 : work(m_buffers[index]);
            {
                std::lock_guard lock(m_mutex);
                // The first error is kept and does not change afterwards, so the reason reported
                // is the one that stopped the writing.
                if (error != 0 && m_error == 0)
                    m_error = error;
                if (--m_buffers[index].users == 0)
                    m_free.push_back(index);
            }
            // Both threads and the caller wait on this one condition for different things; waking
            // just one could wake the wrong one.
            m_changed.notify_all();
        }
    }

    const int m_fd;
    StreamingSha256 m_hash;
    std::vector<Buffer> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<size_t> m_free;
    // Both queues get the same indices in the same order, and each is emptied from the front by
    // one thread, so file and digest see the bytes as they arrived.
    std::deque<size_t> m_hashQueue, m_writeQueue;
    // The buffer being filled, or -1 for none. Only the calling thread uses it, so it needs no
    // lock.
    qint64 m_current = -1;
    int m_error = 0;
    bool m_closing = false;
    std::thread m_hasher, m_writer;
};

constexpr qsizetype maximumHeaderBytes = 64 * 1024;

// One GET on one connection: the response head, then the body handed to `sink` as it arrives.
class Request
{
public:
    using Sink = std::function<std::optional<DownloadError>(const char*, qint64, qint64 total)>;
    // For a plain body: room to read the next bytes into, and what to do once they are there
    // (the bytes are already in place; the sink checks and counts them).
    using Room = std::function<std::pair<char*, qint64>()>;
    using Placed = std::function<std::optional<DownloadError>(qint64, qint64 total)>;
    // Both must be set for the direct path. A null pointer from room means that writing has
    // failed; placed is then called with size 0 and has to return the error.
    Room room;
    Placed placed;

    Request(const QUrl& url, qint64 readBufferSize, Sink sink) : m_sink(std::move(sink))
    {
        // With a positive size the socket stops taking data from the network while the writer is
        // behind, instead of collecting the file in memory.
        m_socket.setReadBufferSize(readBufferSize);
        m_url = url;
    }

    void start()
    {
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this] { sendRequest(); });
        QObject::connect(&m_socket, &QSslSocket::readyRead, &m_socket, [this] { readAvailable(); });
        QObject::connect(&m_socket, &QSslSocket::errorOccurred, &m_socket,
                         [this](QAbstractSocket::SocketError error) { closed(error); });
        // One close can raise both this signal and errorOccurred; the first to reach closed()
        // settles the request and the second is ignored.
        QObject::connect(&m_socket, &QSslSocket::disconnected, &m_socket,
                         [this] { closed(QAbstractSocket::RemoteHostClosedError); });
        m_socket.connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    }
    void abort()
    {
        // Disconnecting comes first, so that the signals the socket sends while aborting do not
        // reach closed() and count as a failure.
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        m_socket.abort();
    }

    // Once this is true, error or redirect tells how the request ended; with neither set, the body
    // is complete. An abort() from outside leaves it false.
    bool finished = false;
    std::optional<DownloadError> error;
    std::optional<QUrl> redirect;
    std::function<void()> onActivity;
    std::function<void()> onFinished;

private:
    void finish()
    {
        if (finished)
            return;
        // Set before anything else, so that the loops in readAvailable(), take() and body() stop
        // when they get control back.
        finished = true;
        abort();
        if (onFinished)
            onFinished();
    }
    void fail(DownloadError why)
    {
        // The first outcome stands: a later failure does not replace it.
        if (!finished)
            error = std::move(why);
        finish();
    }

    void sendRequest()
    {
        QString target = m_url.path(QUrl::FullyEncoded);
        if (target.isEmpty())
            target = QStringLiteral("/");
        if (m_url.hasQuery())
            target += u'?' + m_url.query(QUrl::FullyEncoded);
        // "identity" asks for the file's own bytes, since nothing here unpacks a compressed body
        // and the digest is taken over what arrives. User name and password are left out of the
        // Host line.
        const QByteArray request = "GET " + target.toLatin1() + " HTTP/1.1\r\nHost: " +
                                   m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                                   "\r\nUser-Agent: Karstwell-Self-Updater\r\nAccept: */*\r\n"
                                   "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
        m_socket.write(request);
    }

    void readAvailable()
    {
        if (onActivity)
            onActivity();
        // Loops until the socket is empty, because readyRead does not come again for bytes left
        // unread and one pass takes no more than the current buffer has room for.
        while (!finished && m_socket.bytesAvailable() > 0) {
            if (m_headDone && !m_chunked && room && placed) {
                // The common case straight into the writer's buffer: no copy of our own.
                auto [into, space] = room();
                if (!into) {
                    fail(*placed(0, m_length));
                    return;
                }
                // Stops at the announced end, so bytes after the body do not get into the file.
                // The difference is above 0 here, since reaching the length finishes the request.
                if (m_length >= 0)
                    space = std::min(space, m_length - m_received);
                const qint64 n = m_socket.read(into, space);
                if (n <= 0)
                    break;
                if (auto why = placed(n, m_length)) {
                    fail(std::move(*why));
                    return;
                }
                m_received += n;
                if (m_length >= 0 && m_received >= m_length)
                    finish();
                continue;
            }
            const qint64 n = m_socket.read(m_buffer.data(), qint64(m_buffer.size()));
            if (n <= 0)
                break;
            take(m_buffer.data(), n);
        }
    }

    // Collects bytes until the head is whole, parses it, and passes what is left to body(). The
    // head may arrive in many small reads or together with the first part of the file.
    void take(const char* data, qint64 size)
    {
        if (m_headDone) {
            body(data, size);
            return;
        }
        m_head.append(data, size);
        while (!finished && !m_headDone) {
            const auto [end, bodyStart] = headEnd(m_head);
            if (end < 0) {
                // Tested only while the empty line is missing: once it is there, the rest of the
                // collected bytes may be body and must not count as head.
                if (m_head.size() > maximumHeaderBytes)
                    fail(DownloadError(DownloadError::Kind::transport,
                                       QStringLiteral("The server's response head is too large.")));
                return;
            }
            const QByteArray head = m_head.left(end);
            const QByteArray rest = m_head.mid(bodyStart);
            m_head = rest;
            // An interim answer (1xx) leaves the head unread: the real one follows in the rest.
            parseHead(head);
        }
        if (!finished && m_headDone && !m_head.isEmpty()) {
            // These body bytes came in the same read as the head. They go through the sink before
            // readAvailable() reads on directly, which keeps the order.
            const QByteArray rest = std::exchange(m_head, QByteArray());
            body(rest.constData(), rest.size());
        }
    }

    // Where the head ends: at its first empty line. Lines end in a line feed, with or without a
    // carriage return before it, as HTTP/1.1 readers take them. The head's length and where the
    // body starts; -1 while the empty line has not arrived.
    static std::pair<qsizetype, qsizetype> headEnd(const QByteArray& bytes)
    {
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\n')
                continue;
            const qsizetype length = i - lineStart;
            // For "A\r\n\r\nxy" the line feed at 2 starts a new line at 3; the one at 4 closes a
            // line holding just "\r", which gives a head length of 3 and a body start of 5.
            if (length == 0 || (length == 1 && bytes[lineStart] == '\r'))
                return {lineStart, i + 1};
            lineStart = i + 1;
        }
        return {-1, -1};
    }

    bool parseHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        // "HTTP/1.1 200 OK" gives 200. value() returns an empty array for a missing part, so a
        // short line fails the conversion instead of reading out of range.
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok) {
            fail(DownloadError(DownloadError::Kind::transport, QStringLiteral("The server's response is not HTTP.")));
            return false;
        }
        QByteArray location, length, encoding;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "location")
                location = value;
            else if (name == "content-length")
                length = value;
            else if (name == "transfer-encoding")
                encoding = value.toLower();
        }
        if (status >= 100 && status < 200)
            return false;
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            // A redirect that says nowhere is an answer of its own, not a way round.
            const QUrl target = QUrl::fromEncoded(location, QUrl::StrictMode);
            if (location.isEmpty() || !target.isValid()) {
                fail(DownloadError(DownloadError::Kind::httpStatus, QString(), status));
                return false;
            }
            redirect = m_url.resolved(target);
            finish();
            return false;
        }
        if (status < 200 || status > 299) {
            fail(DownloadError(DownloadError::Kind::httpStatus, QString(), status));
            return false;
        }
        m_headDone = true;
        m_chunked = encoding.contains("chunked");
        // Chunks mark their own end, so a length sent beside them is ignored and m_length stays
        // -1.
        if (!m_chunked && !length.isEmpty()) {
            bool valid = false;
            m_length = length.toLongLong(&valid);
            if (!valid || m_length < 0) {
                fail(DownloadError(DownloadError::Kind::transport,
                                   QStringLiteral("The server announced an invalid length.")));
                return false;
            }
        }
        // No body follows, so no further read would end the request; it has to finish here.
        if (status == 204 || m_length == 0)
            finish();
        return true;
    }

    void deliver(const char* data, qint64 size)
    {
        if (size <= 0)
            return;
        if (auto why = m_sink(data, size, m_length)) {
            fail(std::move(*why));
            return;
        }
        m_received += size;
    }

    void body(const char* data, qint64 size)
    {
        if (!m_chunked) {
            // With a length of 10, 8 bytes received and 5 at hand, 2 are delivered and 3 dropped.
            const qint64 take = m_length >= 0 ? std::min(size, m_length - m_received) : size;
            deliver(data, take);
            if (m_length >= 0 && m_received >= m_length)
                finish();
            return;
        }
        // Chunked transfer coding: "<hex size>[;ext]\r\n<data>\r\n" ... "0\r\n<trailer>\r\n".
        qint64 at = 0;
        // A read can end anywhere, so the position is kept in members. For
        // "5\r\nhello\r\n0\r\n\r\n" the line "5" sets m_chunkLeft to 5, the data brings it to 0
        // and sets m_skipLineEnd, the line end after it is skipped, "0" starts the trailer, and
        // the empty line finishes.
        while (at < size && !finished) {
            if (m_chunkLeft > 0) {
                const qint64 take = std::min(size - at, m_chunkLeft);
                deliver(data + at, take);
                m_chunkLeft -= take;
                at += take;
                if (m_chunkLeft == 0)
                    m_skipLineEnd = true;
                continue;
            }
            const char c = data[at++];
            if (c != '\n') {
                if (c != '\r')
                    m_line.append(c);
                if (m_line.size() > 4096)
                    fail(DownloadError(DownloadError::Kind::transport, QStringLiteral("A chunk line is too long.")));
                continue;
            }
            const QByteArray line = m_line;
            m_line.clear();
            if (m_skipLineEnd) {
                m_skipLineEnd = false;
                continue;
            }
            if (m_inTrailer) {
                if (line.isEmpty())
                    finish();
                continue;
            }
            bool ok = false;
            // The size is hexadecimal and anything after ";" is ignored: "1a;x=1" means 26 bytes.
            const qint64 chunk = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || chunk < 0) {
                fail(DownloadError(DownloadError::Kind::transport, QStringLiteral("A chunk size is not readable.")));
                return;
            }
            if (chunk == 0)
                m_inTrailer = true;
            m_chunkLeft = chunk;
        }
    }

    void closed(QAbstractSocket::SocketError socketError)
    {
        if (finished)
            return;
        // What was decrypted before the close still counts.
        readAvailable();
        // Those bytes may have completed the body or failed on their own, and then the close no
        // longer matters.
        if (finished)
            return;
        const bool closedByPeer = socketError == QAbstractSocket::RemoteHostClosedError;
        // Without a length or chunks the server's close (a TCP close, or TLS close_notify alone)
        // is how the body ends.
        if (closedByPeer && m_headDone && !m_chunked && m_length < 0) {
            finish();
            return;
        }
        if (socketError == QAbstractSocket::SocketTimeoutError) {
            fail(DownloadError(DownloadError::Kind::timedOut, QString()));
            return;
        }
        // The end was still due here: announced bytes are missing, the last chunk has not come, or
        // the head is incomplete.
        fail(DownloadError(DownloadError::Kind::transport,
                           closedByPeer && m_headDone
                               ? QStringLiteral("The connection closed before the whole file had arrived.")
                               : m_socket.errorString()));
    }

    QUrl m_url;
    Sink m_sink;
    QSslSocket m_socket;
    std::vector<char> m_buffer = std::vector<char>(size_t(512 * 1024));
    QByteArray m_head;
    bool m_headDone = false;
    bool m_chunked = false;
    // -1 while no length is known; the sink then has just the size limit to go by.
    qint64 m_length = -1;
    qint64 m_received = 0;
    qint64 m_chunkLeft = 0;
    bool m_skipLineEnd = false;
    bool m_inTrailer = false;
    QByteArray m_line;
};

} // namespace

FileDownloader::FileDownloader(Progress onProgress, QObject* parent)
    : QObject(parent), m_onProgress(std::move(onProgress))
{
}

FileDownloader::~FileDownloader() = default;

QCoro::Task<FileDownloader::Result> FileDownloader::download(QUrl from, QString to,
                                                             std::chrono::duration<double> stallLimit,
                                                             std::chrono::duration<double> hardLimit)
{
    const double stallTimeout = stallLimit.count();
    const double hardTimeout = hardLimit.count();
    // Checked before anything on the disk is touched; redirect targets get the same check in the
    // loop below.
    if (from.scheme() != QStringLiteral("https") || from.host().isEmpty())
        throw DownloadError(DownloadError::Kind::transport,
                            QStringLiteral("Only secure (https) downloads are allowed."));

    const QString partial = to + QStringLiteral(".part");
    // O_EXCL below refuses an existing name, so a leftover of an earlier download has to go first.
    QFile::remove(partial);
    // A new file only this user can read, never something (a link) that took the name meanwhile.
    const int fd = ::open(QFile::encodeName(partial).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DownloadError(errno == ENOSPC || errno == EDQUOT ? DownloadError::Kind::diskFull
                                                               : DownloadError::Kind::fileSystem,
                            QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    // From here on the file owns the descriptor and closes it; only when open() fails must it be
    // closed by hand.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw DownloadError(DownloadError::Kind::fileSystem, file.errorString());
    }

    qint64 written = 0;
    const qint64 limit = maximumBytes;
    // Declared after the file, so that on an early exit it is destroyed first and its threads end
    // before the descriptor is closed.
    auto writer = std::make_unique<DiskWriter>(file.handle());
    auto writeFailure = [&file](int error) {
        const bool full = error == ENOSPC || error == EDQUOT;
        return DownloadError(full ? DownloadError::Kind::diskFull : DownloadError::Kind::fileSystem,
                             error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString());
    };
    auto sink = [&](const char* data, qint64 size, qint64 announced) -> std::optional<DownloadError> {
        // The smaller of announced length and limit applies: with 100 announced and a limit of 80,
        // the byte that would make 81 is refused before it is written.
        const qint64 allowed = announced >= 0 ? std::min(announced, limit) : limit;
        if (written + size > allowed)
            return DownloadError(DownloadError::Kind::tooLarge, QString());
        if (!writer->push(data, size))
            return writeFailure(writer->errorNumber());
        written += size;
        if (m_onProgress)
            m_onProgress(written, announced);
        return std::nullopt;
    };

    QTimer hard;
    hard.setSingleShot(true);
    // Seconds become milliseconds: 1.5 gives 1500. Negative values become 0, and the cap of
    // 2,000,000,000 keeps the conversion within a 32-bit int. Started once outside the loop, this
    // timer covers all redirects together.
    hard.start(int(std::min(std::max(0.0, hardTimeout) * 1000, 2.0e9)));
    QTimer stall;
    stall.setSingleShot(true);
    const int stallMs = int(std::min(std::max(0.0, stallTimeout) * 1000, 2.0e9));

    std::optional<DownloadError> failure;
    QUrl url = from;
    for (int redirects = 0;; ++redirects) {
        // Each address gets a new request, while writer and count are shared. That works because a
        // redirect ends its request before a body byte is delivered.
        Request request(url, readBufferSize, sink);
        request.room = [&writer]() -> std::pair<char*, qint64> {
            const auto [into, space] = writer->region();
            return {into, qint64(space)};
        };
        request.placed = [&](qint64 size, qint64 announced) -> std::optional<DownloadError> {
            if (size == 0)
                return writeFailure(writer->errorNumber());
            const qint64 allowed = announced >= 0 ? std::min(announced, limit) : limit;
            // The bytes already lie in the buffer, but without commit() they do not count and are
            // neither hashed nor written.
            if (written + size > allowed)
                return DownloadError(DownloadError::Kind::tooLarge, QString());
            writer->commit(size_t(size));
            written += size;
            if (m_onProgress)
                m_onProgress(written, announced);
            return std::nullopt;
        };
        bool timedOut = false;
        // Each arrival of data starts the stall time anew, so it measures silence and not the
        // whole duration.
        request.onActivity = [&stall, stallMs] { stall.start(stallMs); };
        // Sent through the event loop, not directly: the signal then comes after the wait below
        // has begun, and the request is not destroyed while its own functions are still running.
        request.onFinished = [this] { QTimer::singleShot(0, this, &FileDownloader::requestEnded); };
        auto expire = [&timedOut, &request, this] {
            timedOut = true;
            request.abort();
            Q_EMIT requestEnded();
        };
        const auto c1 = connect(&stall, &QTimer::timeout, this, expire);
        const auto c2 = connect(&hard, &QTimer::timeout, this, expire);
        stall.start(stallMs);
        request.start();
        co_await qCoro(this, &FileDownloader::requestEnded);
        // The handler refers to this pass's request and flag, so it must be disconnected before
        // they go out of scope.
        disconnect(c1);
        disconnect(c2);
        stall.stop();
        request.abort();
        if (timedOut) {
            failure = DownloadError(DownloadError::Kind::timedOut, QString());
            break;
        }
        if (request.error) {
            failure = request.error;
            break;
        }
        if (request.redirect) {
            const QUrl next = *request.redirect;
            if (next.scheme() != QStringLiteral("https") || next.host().isEmpty()) {
                failure = DownloadError(DownloadError::Kind::transport,
                                        QStringLiteral("The download was redirected to an address that is not secure (https)."));
                break;
            }
            // If the maximum were 5, the counts 0 to 4 would be followed and a sixth redirect, at
            // count 5, would fail.
            if (redirects >= maximumRedirects) {
                failure = DownloadError(DownloadError::Kind::transport, QStringLiteral("The download was redirected too often."));
                break;
            }
            url = next;
            continue;
        }
        break;
    }
    hard.stop();
    // finish() stands first so that it runs in every case. Buffers may still be in flight, so a
    // full disk can show up as late as this; an earlier failure keeps its place as the reason.
    if (!writer->finish() && !failure)
        failure = writeFailure(writer->errorNumber());
    const QString digest = writer->hex();
    // The threads have ended by now, so closing the file cannot take the descriptor away from a
    // running write.
    writer.reset();
    file.close();

    if (failure) {
        QFile::remove(partial);
        throw *failure;
    }
    // QFile::rename does not replace an existing file, so the old one is removed first, and only
    // after the download has succeeded.
    QFile::remove(to);
    if (!QFile::rename(partial, to)) {
        QFile::remove(partial);
        throw DownloadError(DownloadError::Kind::fileSystem,
                            QStringLiteral("The file could not be moved to %1.").arg(to));
    }
    co_return Result{digest, written};
}

} // namespace KwAppUpdater
