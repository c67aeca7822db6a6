/*
 * Drives the downloader against HTTPS servers on this machine, to show that a body arrives whole
 * with its checksum and that failures are told by kind and leave no file behind. Ordinary answers
 * come from routes on the fixture's server, whose certificate the tests trust; unusual, malformed
 * or cut-short ones come from a Python process that borrows the same certificate. For the latter
 * the time-outs are set far above the test's length, so that a downloader which merely waits is
 * told apart from one that notices the end.
 */
#include "KwAppUpdater/FileDownloader.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "core/Durations.h"
#include "support/RunTask.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

class DownloaderTest : public ::testing::Test
{
protected:
    // The server member is built before this body runs, so its certificate already exists.
    DownloaderTest() { trustCertificatesForTesting(server.certificatePath()); }

    FileDownloader::Result download(const QString& path, double stall = 5, double hard = 30)
    {
        FileDownloader downloader([this](qint64 written, qint64 total) {
            progress.push_back({written, total});
        });
        return kwtest::runTask(
            downloader.download(server.url(path), destination(), Seconds(stall), Seconds(hard)));
    }
    // Turns the expected exception into its kind. If the download succeeds, the returned transport
    // is only a filler: ADD_FAILURE has already failed the test, even one that expects transport.
    DownloadError::Kind failure(const QString& path, double stall = 5, double hard = 30,
                                int* status = nullptr)
    {
        try {
            download(path, stall, hard);
        } catch (const DownloadError& error) {
            if (status)
                *status = error.status;
            return error.kind;
        }
        ADD_FAILURE() << "the download succeeded";
        return DownloadError::Kind::transport;
    }
    QString destination() const { return dir.filePath(QStringLiteral("update.zip")); }

    LocalHttpsServer server;
    QTemporaryDir dir;
    std::vector<std::pair<qint64, qint64>> progress;
};

TEST_F(DownloaderTest, StreamsTheBodyToTheDestinationWithItsChecksum)
{
    // 3145745 bytes, not a multiple of a round buffer size, so a lost or repeated tail would show
    // in the checksum.
    QByteArray body(3 * 1024 * 1024 + 17, 'k');
    server.route(QStringLiteral("/a.zip"), {200, body, {}, -1});
    // A file already at the destination has to be replaced, not kept or appended to.
    updatetest::writeFile(destination(), "an older download");
    const auto result = download(QStringLiteral("/a.zip"));
    EXPECT_EQ(result.sha256,
              QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(updatetest::readFile(destination()), body);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(qint64(body.size()), qint64(body.size())));

    server.route(QStringLiteral("/empty.zip"), {200, {}, {}, -1});
    EXPECT_EQ(download(QStringLiteral("/empty.zip")).bytes, 0);
    EXPECT_TRUE(QFileInfo(destination()).isFile());
}

TEST_F(DownloaderTest, AnErrorStatusWritesNothing)
{
    int status = 0;
    // No route is set for this path, so the server answers 404, and nothing of that answer may be
    // stored as the update.
    EXPECT_EQ(failure(QStringLiteral("/missing.zip"), 5, 30, &status), DownloadError::Kind::httpStatus);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_FALSE(QFileInfo::exists(destination() + QStringLiteral(".part")));
}

TEST_F(DownloaderTest, AStalledOrTooLongTransferTimesOut)
{
    server.route(QStringLiteral("/stall.zip"), {200, QByteArray(100000, 'x'), {}, 1000});
    // The same stalling answer meets each limit in turn: first half a second without data, then
    // half a second for the whole transfer, with the other limit at 30 seconds and out of the way.
    EXPECT_EQ(failure(QStringLiteral("/stall.zip"), 0.5, 30), DownloadError::Kind::timedOut);
    EXPECT_EQ(failure(QStringLiteral("/stall.zip"), 30, 0.5), DownloadError::Kind::timedOut);
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(DownloaderTest, RefusesPlainHttpAlsoWhenRedirectedThere)
{
    QUrl plain = server.url(QStringLiteral("/a.zip"));
    plain.setScheme(QStringLiteral("http"));
    server.route(QStringLiteral("/moved.zip"), {302, {}, {}, -1, "Location: " + plain.toEncoded() + "\r\n"});
    // Which kind of error it is stays open; what counts is that the downloader fails by itself and
    // does not wait for a time-out.
    EXPECT_NE(failure(QStringLiteral("/moved.zip")), DownloadError::Kind::timedOut);
    EXPECT_FALSE(QFileInfo::exists(destination()));

    FileDownloader downloader(nullptr);
    EXPECT_THROW(kwtest::runTask(downloader.download(plain, destination(), 5s, 5s)), DownloadError);
}

TEST_F(DownloaderTest, MoreThanAnnouncedOrThanTheLimitStopsTheDownload)
{
    server.route(QStringLiteral("/big.zip"), {200, QByteArray(300 * 1024, 'b'), {}, -1});
    FileDownloader downloader({});
    // The body has 307200 bytes and the limit is 102400, so the download must fail with neither
    // the file nor its part left on disk.
    downloader.maximumBytes = 100 * 1024;
    try {
        kwtest::runTask(downloader.download(server.url(QStringLiteral("/big.zip")), destination(), 5s, 30s));
        ADD_FAILURE() << "the download succeeded";
    } catch (const DownloadError& error) {
        EXPECT_EQ(int(error.kind), int(DownloadError::Kind::tooLarge));
    }
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_FALSE(QFileInfo::exists(destination() + QStringLiteral(".part")));
}

// A TLS server in another process that answers one request as told: "close_notify" ends a body
// without a length by TLS close_notify alone and keeps the TCP connection open (as some servers
// and proxies do); "chunked" sends the body in chunks with an interim 100 answer before it.
class ScriptedServer
{
public:
    ScriptedServer(const LocalHttpsServer& keys, const QString& mode, qint64 size)
    {
        // The script binds port 0, so the system picks a free port, and prints it for the
        // constructor. After its answer it sleeps with the connection open, except in short_body,
        // which closes it; a client that waits for the TCP connection to end would sit there until
        // its stall time-out. In chunked mode 204803 bytes go out as chunks of 70001, 70001 and
        // 64801, announced in hexadecimal as 11171, 11171 and fd21.
        const QString script = QStringLiteral(
            "import socket, ssl, sys, time\n"
            "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "context.load_cert_chain(sys.argv[1], sys.argv[2])\n"
            "listener = socket.socket()\n"
            "listener.bind(('127.0.0.1', 0))\n"
            "listener.listen(1)\n"
            "print(listener.getsockname()[1], flush=True)\n"
            "connection, _ = listener.accept()\n"
            "tls = context.wrap_socket(connection, server_side=True)\n"
            "request = b''\n"
            "while b'\\r\\n\\r\\n' not in request:\n"
            "    request += tls.recv(4096)\n"
            "size = int(sys.argv[4])\n"
            "if sys.argv[3] == 'close_notify':\n"
            "    tls.sendall(b'HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\n' + b'n' * size)\n"
            "    plain = tls.unwrap()\n"
            "elif sys.argv[3] == 'bad_chunk':\n"
            "    tls.sendall(b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nzz\\r\\nnnnn\\r\\n')\n"
            "elif sys.argv[3] == 'huge_head':\n"
            "    tls.sendall(b'HTTP/1.1 200 OK\\r\\nX-Filler: ' + b'f' * 100000 + b'\\r\\n\\r\\nbody')\n"
            "elif sys.argv[3] == 'bare_lf':\n"
            "    tls.sendall(b'HTTP/1.1 200 OK\\nContent-Length: %d\\nConnection: close\\n\\n' % size + b'n' * size)\n"
            "elif sys.argv[3] == 'not_http':\n"
            "    tls.sendall(b'SSH-2.0-OpenSSH\\r\\n\\r\\n')\n"
            "elif sys.argv[3] == 'short_body':\n"
            "    tls.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 5000\\r\\n\\r\\n' + b'n' * 100)\n"
            "    tls.close()\n"
            "else:\n"
            "    tls.sendall(b'HTTP/1.1 100 Continue\\r\\n\\r\\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n')\n"
            "    sent = 0\n"
            "    while sent < size:\n"
            "        piece = min(size - sent, 70001)\n"
            "        tls.sendall(b'%x;ext=1\\r\\n' % piece + b'n' * piece + b'\\r\\n')\n"
            "        sent += piece\n"
            "    tls.sendall(b'0\\r\\nX-Trailer: 1\\r\\n\\r\\n')\n"
            "time.sleep(60)\n");
        // With -c, Python fills argv[0] itself, so the certificate is argv[1], the key argv[2],
        // the mode argv[3] and the size argv[4]. The key is expected next to the certificate as
        // key.pem.
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"), script, keys.certificatePath(),
                         QFileInfo(keys.certificatePath()).absolutePath() + QStringLiteral("/key.pem"), mode,
                         QString::number(size)});
        // If no port is printed within 20 seconds, port stays 0, which the tests check before they
        // download.
        if (m_process.waitForReadyRead(20000))
            port = m_process.readLine().trimmed().toInt();
    }
    ~ScriptedServer()
    {
        // The script may still be in its 60-second sleep, so it is killed, then awaited before the
        // QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/a.zip").arg(port)); }
    int port = 0;

private:
    QProcess m_process;
};

TEST_F(DownloaderTest, BodiesEndedByCloseNotifyAloneOrInChunksAreWhole)
{
    // A head whose lines end in a line feed alone is read as HTTP/1.1 readers read it.
    for (const QString& mode : {QStringLiteral("close_notify"), QStringLiteral("chunked"), QStringLiteral("bare_lf")}) {
        SCOPED_TRACE(mode.toStdString());
        const qint64 size = 200 * 1024 + 3;
        ScriptedServer scripted(server, mode, size);
        ASSERT_GT(scripted.port, 0);
        FileDownloader downloader({});
        FileDownloader::Result result;
        // Caught inside the loop, so that one failing mode is reported and the others still run.
        try {
            // The stall time-out is far above what the test takes, so waiting for it shows as a failure.
            result = kwtest::runTask(downloader.download(scripted.url(), destination(), 50s, 100s));
        } catch (const DownloadError& error) {
            ADD_FAILURE() << "the download failed: " << error.what() << " " << int(error.kind);
        }
        EXPECT_EQ(result.bytes, size);
        EXPECT_EQ(updatetest::readFile(destination()), QByteArray(size, 'n'));
    }
}

TEST_F(DownloaderTest, AMalformedOrCutShortResponseFailsAtOnceAndWritesNothing)
{
    for (const QString& mode : {QStringLiteral("bad_chunk"), QStringLiteral("huge_head"), QStringLiteral("not_http"),
                                QStringLiteral("short_body")}) {
        SCOPED_TRACE(mode.toStdString());
        // A size of 0 will do, since these four modes send fixed answers: a chunk size zz that is
        // not hexadecimal, a head with a 100000-byte field, an SSH greeting, and 100 bytes of an
        // announced 5000.
        ScriptedServer scripted(server, mode, 0);
        ASSERT_GT(scripted.port, 0);
        FileDownloader downloader({});
        try {
            // A stall time-out far above what the test takes: waiting for it shows as timedOut.
            kwtest::runTask(downloader.download(scripted.url(), destination(), 50s, 100s));
            ADD_FAILURE() << "the download succeeded";
        } catch (const DownloadError& error) {
            EXPECT_EQ(int(error.kind), int(DownloadError::Kind::transport)) << error.what();
        }
        EXPECT_FALSE(QFileInfo::exists(destination()));
        EXPECT_FALSE(QFileInfo::exists(destination() + QStringLiteral(".part")));
    }
}

TEST_F(DownloaderTest, AServerWhoseCertificateIsNotTrustedGetsNoRequest)
{
    // Has a certificate of its own that the fixture did not add to the trusted ones.
    LocalHttpsServer stranger;
    stranger.route(QStringLiteral("/a.zip"), {200, QByteArray(1000, 's'), {}, -1});
    FileDownloader downloader({});
    try {
        kwtest::runTask(downloader.download(stranger.url(QStringLiteral("/a.zip")), destination(), 5s, 30s));
        ADD_FAILURE() << "the download succeeded";
    } catch (const DownloadError& error) {
        EXPECT_EQ(int(error.kind), int(DownloadError::Kind::transport));
    }
    // The handshake has to fail before the request line is sent, so the server has seen no path.
    EXPECT_EQ(stranger.requests(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(DownloaderTest, FollowsARedirectToAnotherSecureAddress)
{
    const QByteArray body(5000, 'r');
    server.route(QStringLiteral("/final.zip"), {200, body, {}, -1});
    // A relative Location, resolved against the address just asked, so it stays on HTTPS.
    server.route(QStringLiteral("/first.zip"), {302, {}, {}, -1, "Location: /final.zip\r\n"});
    EXPECT_EQ(download(QStringLiteral("/first.zip")).bytes, body.size());
    EXPECT_EQ(updatetest::readFile(destination()), body);
    // Redirects to itself; the downloader has to give up with an error of its own rather than
    // follow until a time-out.
    server.route(QStringLiteral("/loop.zip"), {302, {}, {}, -1, "Location: /loop.zip\r\n"});
    EXPECT_EQ(failure(QStringLiteral("/loop.zip")), DownloadError::Kind::transport);
}

// A redirect that names no address is the server's answer, not a loop: its status is told.
TEST_F(DownloaderTest, ARedirectWithoutAnAddressIsAnUnexpectedStatus)
{
    server.route(QStringLiteral("/nowhere.zip"), {302, {}, {}, -1});
    int status = 0;
    EXPECT_EQ(failure(QStringLiteral("/nowhere.zip"), 5, 30, &status), DownloadError::Kind::httpStatus);
    EXPECT_EQ(status, 302);
    // A single entry shows that the downloader did not ask the same address again.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/nowhere.zip")}) << "asked once";
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

} // namespace
