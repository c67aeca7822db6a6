/*
 * Checks how the latest stable version of a package is picked from the repository's JSON, and
 * which error each kind of bad answer leads to. The table tests share a helper that puts a canned
 * answer into the machine's web client, runs the lookup and returns either the version or the
 * caught error. The last test sends the request through the real client to a small local server.
 * It redirects the repository address through a static setter, so that address has to be reset
 * once the lookup is done.
 */
#include "ValetMachine.h"
#include "KarstwellVersion.h"

#include "core/testing/TestableWebApi.h"
#include "core/web/RealWebApi.h"
#include "support/RunTask.h"
#include "valet/Packagist.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// The canned answers are stored under this address, so it must match the one the lookup asks for.
const QString valetUrl = QStringLiteral("https://repo.packagist.org/p2/laravel/valet.json");

FakeWebApiResponse answer(int status, const QByteArray& body)
{
    FakeWebApiResponse response;
    response.statusCode = status;
    response.data = body;
    return response;
}

// Wraps a JSON list in the repository's envelope: "[]" becomes an object whose "packages" holds
// "laravel/valet" with an empty list.
QByteArray releases(const QByteArray& list)
{
    return R"({"packages": {"laravel/valet": )" + list + "}, \"minified\": \"composer/2.0\"}";
}

// Holds one of the two: a version after success, an error after a failure.
struct Lookup
{
    std::optional<VersionNumber> version;
    std::optional<PackagistError> error;
};

// Without a response the table stays empty, so the client has no answer for the address; the cases
// below expect a network error from that. Exceptions of other types are not caught and fail the
// calling test.
Lookup lookUp(kwtest::ValetMachine& machine, const std::optional<FakeWebApiResponse>& response)
{
    QHash<QString, FakeWebApiResponse> table;
    if (response)
        table.insert(valetUrl, *response);
    machine.container->webApi = std::make_shared<TestableWebApi>(table, QHash<QString, FakeWebApiResponse>());
    try {
        return {kwtest::runTask(Packagist::getLatestStableVersion(machine.container.get(),
                                                                  QStringLiteral("laravel/valet"))),
                std::nullopt};
    } catch (const PackagistError& error) {
        return {std::nullopt, error};
    }
}

} // namespace

TEST(Packagist, TheLatestStableReleaseIsTheNewestWithoutAHyphen)
{
    struct Case
    {
        const char* name;
        QByteArray list;
        std::optional<VersionNumber> version;
    };
    const std::vector<Case> cases = {
        {"pre-release first",
         R"([{"version": "v4.2.0-beta1", "version_normalized": "4.2.0.0-beta1"}, {"version": "v4.1.2", "version_normalized": "4.1.2.0"}])",
         VersionNumber(4, 1, 2)},
        {"letter in front", R"([{"version": "v4.1.2", "version_normalized": "4.1.2.0"}])",
         VersionNumber(4, 1, 2)},
        {"not in order",
         R"([{"version": "3.3.2", "version_normalized": "3.3.2.0"}, {"version": "4.0.1", "version_normalized": "4.0.1.0"}])",
         VersionNumber(4, 0, 1)},
        {"a kept release without version is passed over",
         R"([{"version_normalized": "4.2.0.0"}, {"version": "4.1.0", "version_normalized": "4.1.0.0"}])",
         VersionNumber(4, 1, 0)},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        const Lookup result = lookUp(machine, answer(200, releases(c.list)));
        // A lookup that failed has no version, so it shows up here as a mismatch.
        EXPECT_EQ(result.version, c.version) << c.name;
    }
}

TEST(Packagist, EveryFailureHasItsError)
{
    using Kind = PackagistError::Kind;
    struct Case
    {
        const char* name;
        std::optional<FakeWebApiResponse> response;
        Kind kind;
    };
    // A missing "packages" key counts as a decoding error, while a "packages" object without the
    // wanted package is an unexpected structure. The spaces in the last case are valid JSON
    // padding around an empty list: were the body decoded, the result would be noStableVersions,
    // so a network error shows that the size stopped it.
    const std::vector<Case> cases = {
        {"only pre-releases",
         answer(
             200,
             releases(R"([{"version": "5.0-RC1", "version_normalized": "5.0.0.0-RC1"}, {"version": "x"}])")),
         Kind::noStableVersions},
        {"empty list", answer(200, releases("[]")), Kind::noStableVersions},
        {"not JSON", answer(200, "<html>"), Kind::jsonDecodingError},
        {"no packages", answer(200, R"({"other": 1})"), Kind::jsonDecodingError},
        {"another package", answer(200, R"({"packages": {"laravel/installer": []}})"),
         Kind::unexpectedResponseStructure},
        {"not found", answer(404, "not found"), Kind::networkError},
        {"no network", std::nullopt, Kind::networkError},
        // Over the web client's limit for a JSON answer: stopped, never decoded.
        {"larger than 1 MiB", answer(200, releases("[]") + QByteArray(1024 * 1024, ' ')), Kind::networkError},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        const Lookup result = lookUp(machine, c.response);
        // Stops before the error is read, as a lookup that succeeded holds none.
        ASSERT_TRUE(result.error.has_value()) << c.name;
        EXPECT_EQ(result.error->kind, c.kind) << c.name;
    }
    kwtest::ValetMachine machine;
    const Lookup missing = lookUp(machine, answer(404, ""));
    // The HTTP status travels with the network error.
    EXPECT_EQ(missing.error->code, 404);
    EXPECT_TRUE(missing.error->errorDescription().startsWith(QStringLiteral("A network error occurred: ")));
    EXPECT_EQ(PackagistError(PackagistError::Kind::noStableVersions).errorDescription(),
              QStringLiteral("No stable versions were found for the package."));
}

// The real web client against a server on this machine.
TEST(Packagist, AsksTheRepositoryOverTheRealWebClient)
{
    // Port 0 lets the system choose a free port, which is read back when the repository address is
    // set.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&request, socket] {
            // A request may arrive in several pieces, so they are collected until the blank line
            // that ends the headers. A GET has no body, so the answer can be sent then.
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QByteArray body =
                R"({"packages":{"laravel/valet":[{"version":"v4.8.1","version_normalized":"4.8.1.0"},{"version":"v4.8.0","version_normalized":"4.8.0.0"}]}})";
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the pending bytes are written, so the answer is not cut off.
            socket->disconnectFromHost();
        });
    });
    Packagist::setRepositoryForTesting(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
    kwtest::ValetMachine machine;
    machine.container->webApi = std::make_shared<RealWebApi>(machine.container.get());
    const VersionNumber latest = kwtest::runTask(
        Packagist::getLatestStableVersion(machine.container.get(), QStringLiteral("laravel/valet")));
    // The override is static and would otherwise reach later lookups in the same process.
    Packagist::setRepositoryForTesting(QUrl());
    EXPECT_EQ(latest, VersionNumber(4, 8, 1));
    EXPECT_TRUE(request.startsWith("GET /p2/laravel/valet.json HTTP/1.1\r\n")) << request.toStdString();
    // Header names may be written in either case, so the request is lowered before the search.
    EXPECT_TRUE(request.toLower().contains("user-agent: karstwell/" + QByteArray(KARSTWELL_VERSION) + "\r\n"))
        << request.toStdString();
}
