#include "KwAppUpdater/FileDownloader.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "support/RunTask.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

class DownloaderTest : public ::testing::Test
{
protected:
    DownloaderTest() { trustCertificatesForTesting(server.certificatePath()); }

    FileDownloader::Result download(const QString& path, double stall = 5, double hard = 30)
    {
        FileDownloader downloader([this](qint64 written, qint64 total) {
            progress.push_back({written, total});
        });
        return kwtest::runTask(downloader.download(server.url(path), destination(), stall, hard));
    }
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
    QByteArray body(3 * 1024 * 1024 + 17, 'k');
    server.route(QStringLiteral("/a.zip"), {200, body, {}, -1});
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
    EXPECT_EQ(failure(QStringLiteral("/missing.zip"), 5, 30, &status), DownloadError::Kind::httpStatus);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_FALSE(QFileInfo::exists(destination() + QStringLiteral(".part")));
}

TEST_F(DownloaderTest, AStalledOrTooLongTransferTimesOut)
{
    server.route(QStringLiteral("/stall.zip"), {200, QByteArray(100000, 'x'), {}, 1000});
    EXPECT_EQ(failure(QStringLiteral("/stall.zip"), 0.5, 30), DownloadError::Kind::timedOut);
    EXPECT_EQ(failure(QStringLiteral("/stall.zip"), 30, 0.5), DownloadError::Kind::timedOut);
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(DownloaderTest, RefusesPlainHttpAlsoWhenRedirectedThere)
{
    QUrl plain = server.url(QStringLiteral("/a.zip"));
    plain.setScheme(QStringLiteral("http"));
    server.route(QStringLiteral("/moved.zip"), {302, {}, {}, -1, "Location: " + plain.toEncoded() + "\r\n"});
    EXPECT_NE(failure(QStringLiteral("/moved.zip")), DownloadError::Kind::timedOut);
    EXPECT_FALSE(QFileInfo::exists(destination()));

    FileDownloader downloader(nullptr);
    EXPECT_THROW(kwtest::runTask(downloader.download(plain, destination(), 5, 5)), DownloadError);
}

} // namespace
