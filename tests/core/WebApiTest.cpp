#include "PreferencesTestSupport.h"

#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/web/RealWebApi.h"
#include "core/testing/TestableWebApi.h"
#include "platform/NetworkModule.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <limits>

using namespace kwprefs;
using Kind = WebApiError::Kind;

namespace {

// A small HTTP server on 127.0.0.1 for one test: "/ok" answers 200 with a body and a header,
// "/missing" 404, "/broken" 500, "/slow" never answers; every request is kept. Servers that flood
// or hold a client: "/trickle" sends one byte of its body every 100 ms (for 30 s), "/oversize"
// announces 256 MiB and sends them, "/chunked/<bytes>" sends that many bytes in chunks and ends,
// "/endless" sends chunks for as long as the client takes them, "/exactly/<bytes>" sends that many
// with their length.
class LocalHttpServer : public QObject
{
public:
    // No port is given, so the system picks a free one and servers of tests running side by side
    // do not collide.
    LocalHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes connections until there are none left, so that several which came in together
            // are all served at one signal.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // The port is known once the constructor has listened. A path has to begin with a slash, as
    // nothing is put between it and the port.
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Raw bytes from the request line to the end of the body, in the order the requests became
    // complete, over all connections; back() is therefore the latest one. Nothing empties the list
    // during a test.
    QList<QByteArray> requests;
    // Bytes of body written to clients, over all connections.
    qint64 bodyBytesSent = 0;

private:
    // Writes what `more` gives whenever the connection has room, until it gives nothing.
    void feed(QTcpSocket* socket, std::function<QByteArray()> more)
    {
        // One copy of this closure is kept by the connection below and another is called directly,
        // each with its own copy of `more`. Whatever `more` counts must therefore live behind a
        // shared pointer, or the two copies would count apart. With pieces of 64 KiB, fewer than
        // 320 KiB wait in the socket at a time. A client that hangs up ends the connected state
        // and with it an endless body.
        auto pump = [this, socket, more] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
                const QByteArray piece = more();
                if (piece.isEmpty()) {
                    // Closes after the bytes still queued are written. The state is no longer
                    // connected from here on, so a later bytesWritten does not ask for more.
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(piece);
            }
        };
        // The socket is also the context object, so the connection ends with the socket it
        // captures.
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    void serve(QTcpSocket* socket)
    {
        // Sockets stay with this object until the test is over; none is deleted when its client
        // leaves. The addresses used as keys in m_buffers therefore cannot be reused for another
        // connection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request may arrive in several reads, for example the headers first and the body of
            // a POST after them. What came so far waits here until the request is complete.
            QByteArray& buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Stays 0 for a request without a length, such as a GET, which is then complete at its
            // blank line.
            qsizetype length = 0;
            for (const QByteArray& line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line "\r\n\r\n" itself. For the posted body {"a":1} the length
            // line gives " 7\r", trimmed to 7, so the request counts as complete at end + 11
            // bytes.
            if (buffer.size() < end + 4 + length)
                return;
            // Stored before the path is looked at, so requests to "/slow" and to unknown paths are
            // kept as well.
            requests.append(buffer);
            // "GET /ok HTTP/1.1" split at its spaces has "/ok" as part 1.
            const QByteArray path = buffer.split(' ').value(1);
            // A next request on the same connection must start from an empty buffer, or it would
            // be read as a continuation of this one.
            buffer.clear();
            // The connection stays open without a byte of answer, so it is up to the client's
            // time-out to end the request.
            if (path == "/slow")
                return;
            if (path == "/trickle") {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 300\r\n\r\n");
                // A child of the socket, as the context object below is the socket too: no tick
                // can reach a socket that is gone.
                auto* timer = new QTimer(socket);
                // Shared because a lambda's captured copies are const in its body; the pointer is
                // const there, the number behind it is not.
                auto sent = std::make_shared<int>(0);
                connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                    socket->write(" ");
                    ++bodyBytesSent;
                    // 300 bytes at one per 100 ms make the 30 s, and they match the announced
                    // length, so a client that waited to the end would get a complete body.
                    if (++*sent == 300) {
                        timer->stop();
                        socket->disconnectFromHost();
                    }
                });
                timer->start(100);
                return;
            }
            // Captured by value in the generators below; QByteArray shares its data, so the 64 KiB
            // are not copied for each of them.
            const QByteArray piece(64 * 1024, 'x');
            if (path == "/oversize") {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n");
                // 268435456 is exactly 4096 pieces of 65536 bytes, so the last piece needs no
                // trimming to fit the announced length.
                auto left = std::make_shared<qint64>(268435456);
                feed(socket, [this, piece, left] {
                    if (*left <= 0)
                        return QByteArray();
                    *left -= piece.size();
                    bodyBytesSent += piece.size();
                    return piece;
                });
                return;
            }
            if (path.startsWith("/chunked/") || path == "/endless") {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
                // The prefix "/chunked/" has 9 characters, so "/chunked/5000000" leaves 5000000.
                // The endless body is the same countdown from a number no test run gets through.
                auto left = std::make_shared<qint64>(path == "/endless" ? std::numeric_limits<qint64>::max()
                                                                        : path.mid(9).toLongLong());
                // The closing chunk is itself a piece that is not empty, while feed ends on an
                // empty one. The end thus takes two calls: the first gives the closing chunk and
                // sets this flag, the second gives nothing and the connection is closed.
                auto ended = std::make_shared<bool>(false);
                feed(socket, [this, piece, left, ended] {
                    if (*ended)
                        return QByteArray();
                    if (*left <= 0) {
                        *ended = true;
                        return QByteArray("0\r\n\r\n");
                    }
                    // Trims the last chunk: 1048577 bytes go out as 16 full chunks of 65536 and
                    // one of a single byte.
                    const QByteArray chunk = piece.left(qsizetype(std::min<qint64>(*left, piece.size())));
                    *left -= chunk.size();
                    // Counts the payload alone, without the size lines around it.
                    bodyBytesSent += chunk.size();
                    // Chunk sizes are written in hexadecimal: a full piece of 65536 bytes is
                    // announced as "10000".
                    return QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                });
                return;
            }
            if (path.startsWith("/exactly/")) {
                // Built and queued whole, unlike the bodies that go through feed, so this path is
                // meant for sizes that fit in memory.
                const QByteArray body(path.mid(9).toLongLong(), 'y');
                bodyBytesSent += body.size();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
                return;
            }
            // The answer for a path that none of the cases here or above names. "/broken" replaces
            // it with an empty body and a length of 0, which lets a test tell an empty body from
            // an absent one.
            QByteArray status = "404 Not Found";
            QByteArray body = "nothing here";
            if (path == "/ok") {
                status = "200 OK";
                body = "cask \"karstwell\" do\nend\n";
            } else if (path == "/broken") {
                status = "500 Internal Server Error";
                body = "";
            }
            socket->write("HTTP/1.1 " + status +
                          "\r\nContent-Type: text/plain\r\nX-Release: 3.1\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    // What has arrived of the request each connection is still sending.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// What a scenario left behind. When it ends normally exactly one of `response` and `failure` is
// set.
struct Outcome
{
    // Set for an HTTP answer whatever its status is: a 404 is a response here, not a failure.
    std::optional<WebApiResponse> response;
    std::optional<Kind> failure;
    // Measured by getScenario; postScenario leaves it at 0.
    qint64 elapsedMs = 0;
};

// The URL and the headers are taken by value because the coroutine's frame then holds its own
// copies; references to temporaries such as server.url("/ok") could dangle while it is suspended.
// `api` is a plain pointer and must outlive the task. With the default limits the client uses its
// own size limit and deadline.
QCoro::Task<Outcome> getScenario(WebApiProtocol* api, QUrl url, WebApiHeaders headers, Seconds timeout,
                                 WebApiLimits limits = {})
{
    Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        outcome.response = co_await api->get(url, headers, timeout, limits);
    } catch (const WebApiError& e) {
        // Other exceptions are not caught here and leave through the task.
        outcome.failure = e.kind;
    }
    // Reached after an answer and after a failure alike, so the time-out tests can check how long
    // a failure took.
    outcome.elapsedMs = timer.elapsed();
    co_return outcome;
}

// The POST counterpart of getScenario, by value for the same reason. It passes no limits and sends
// one header of its own.
QCoro::Task<Outcome> postScenario(WebApiProtocol* api, QUrl url, QByteArray data, Seconds timeout)
{
    Outcome outcome;
    WebApiHeaders headers;
    headers.insert("Content-Type", "application/json");
    try {
        outcome.response = co_await api->post(url, headers, data, timeout);
    } catch (const WebApiError& e) {
        outcome.failure = e.kind;
    }
    co_return outcome;
}

} // namespace

TEST(RealWebApi, SendsTheCallersHeadersAndReturnsEveryStatus)
{
    PrefsEnvironment env;
    LocalHttpServer server;
    RealWebApi api(env.container.get());
    const WebApiHeaders headers = api.defaultHeaders();
    EXPECT_EQ(headers.value("User-Agent"), "karstwell-nur/3.0");
    EXPECT_EQ(headers.value("X-karstwell-version"), App::shortVersion() + " (" + App::bundleVersion() + ")");
    EXPECT_EQ(headers.value("X-karstwell-os-version"), App::systemVersion());
    EXPECT_EQ(headers.value("X-karstwell-bundle-id"), "com.orlundt.karstwell");
    EXPECT_EQ(headers.value("X-karstwell-session-uuid"), App::uuid());
    // A second call gives the same headers, the session's UUID included: it is not made anew for
    // each request.
    EXPECT_EQ(api.defaultHeaders(), headers);

    const Outcome ok = kwtest::runTask(getScenario(&api, server.url("/ok"), headers, 10s));
    // When there is no response, the message shows the kind of failure as a number, as the
    // enumeration has no printed form here.
    ASSERT_TRUE(ok.response) << static_cast<int>(ok.failure.value_or(Kind::other));
    EXPECT_EQ(ok.response->statusCode, 200);
    EXPECT_EQ(ok.response->data, QByteArray("cask \"karstwell\" do\nend\n"));
    EXPECT_EQ(ok.response->headers.value("X-Release"), "3.1");
    // One call makes one request, with no repeat behind the caller's back.
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests.front();
    EXPECT_TRUE(request.startsWith("GET /ok HTTP/1.1"));
    EXPECT_TRUE(request.contains("X-karstwell-session-uuid: " + App::uuid().toUtf8()));
    EXPECT_TRUE(request.contains("User-Agent: karstwell-nur/3.0"));

    // Error statuses arrive as responses too. For "/broken" the body is empty, but `data` must
    // still hold a value: an empty body was received, which differs from none.
    for (const auto& [path, status] : {std::pair{"/missing", 404}, std::pair{"/broken", 500}}) {
        const Outcome outcome = kwtest::runTask(getScenario(&api, server.url(path), {}, 10s));
        ASSERT_TRUE(outcome.response) << path;
        EXPECT_EQ(outcome.response->statusCode, status);
        ASSERT_TRUE(outcome.response->data);
    }
    // Only the headers the caller passes are sent.
    EXPECT_FALSE(server.requests.back().contains("X-karstwell"));

    const Outcome posted = kwtest::runTask(postScenario(&api, server.url("/ok"), "{\"a\":1}", 10s));
    ASSERT_TRUE(posted.response);
    EXPECT_TRUE(server.requests.back().startsWith("POST /ok HTTP/1.1"));
    // The blank line is part of the comparison, so it is shown that the body follows the headers
    // directly and nothing comes after it.
    EXPECT_TRUE(server.requests.back().endsWith("\r\n\r\n{\"a\":1}"));
}

TEST(RealWebApi, ASlowServerTimesOutAndARefusedConnectionIsANetworkError)
{
    PrefsEnvironment env;
    LocalHttpServer server;
    RealWebApi api(env.container.get());
    const Outcome slow = kwtest::runTask(getScenario(&api, server.url("/slow"), {}, 1s));
    EXPECT_EQ(slow.failure, Kind::timedOut);
    // A little under the full second, since timers may fire slightly early. The point is that the
    // client waited instead of failing at once.
    EXPECT_GE(slow.elapsedMs, 900);

    quint16 closedPort = 0;
    {
        // Takes a free port and gives it back at the end of the block. Nothing listens there
        // afterwards, so a connection to it is refused at once rather than timing out.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/ok").arg(closedPort));
    EXPECT_EQ(kwtest::runTask(getScenario(&api, refused, {}, 5s)).failure, Kind::networkError);
    // An answer that is not HTTP.
    EXPECT_EQ(kwtest::runTask(getScenario(&api, QUrl("file:///etc/hostname"), {}, 5s)).failure,
              Kind::networkError);
}

// A server that sends a byte now and then never lets the idle time-out pass: the request's own
// deadline ends it.
TEST(RealWebApi, ATricklingServerIsStoppedAtTheRequestsDeadline)
{
    PrefsEnvironment env;
    LocalHttpServer server;
    RealWebApi api(env.container.get());
    // By default the deadline is three times the idle time-out.
    const Outcome byDefault = kwtest::runTask(getScenario(&api, server.url("/trickle"), {}, 1s));
    EXPECT_EQ(byDefault.failure, Kind::timedOut);
    // The default deadline here is 3 s. The bound leaves a slow machine much room and is still
    // well before the 30 s at which the body would be complete.
    EXPECT_LT(byDefault.elapsedMs, 20000) << "the trickle ends after 30 s; the deadline came long before";
    // The idle time-out of 10 s is longer than the deadline of 2 s, and the whole body of 300
    // bytes is below the limit of 1024. The deadline alone can have ended this request in time.
    const Outcome given = kwtest::runTask(getScenario(&api, server.url("/trickle"), {}, 10s, {1024, 2s}));
    EXPECT_EQ(given.failure, Kind::timedOut);
    EXPECT_LT(given.elapsedMs, 20000);
    // A quick answer is not touched by it.
    EXPECT_TRUE(kwtest::runTask(getScenario(&api, server.url("/ok"), {}, 1s)).response);
}

// The size limit is checked while the body arrives: a larger body is stopped there, never held
// whole, whether its length is announced, sent in chunks, or never ends.
TEST(RealWebApi, ABodyOverTheLimitIsStoppedWhileItArrives)
{
    PrefsEnvironment env;
    LocalHttpServer server;
    RealWebApi api(env.container.get());
    Log::shared().setVerbosity(Log::Verbosity::warning);
    Log::Capture log;
    // No limits are passed, so the default of 1 MiB applies. The chunked body is 3 MiB long
    // (3145728 bytes).
    for (const char* path : {"/oversize", "/chunked/3145728", "/endless"}) {
        // The counter runs on over all connections, so the share of one request is a difference.
        const qint64 sentBefore = server.bodyBytesSent;
        const Outcome outcome = kwtest::runTask(getScenario(&api, server.url(QString::fromLatin1(path)), {}, 10s));
        EXPECT_EQ(outcome.failure, Kind::tooLarge) << path;
        EXPECT_FALSE(outcome.response) << path;
        // Stopped near the limit: what the connection's buffers held besides, not the whole body.
        kwtest::spinFor(50);
        EXPECT_LT(server.bodyBytesSent - sentBefore, 32 * 1024 * 1024) << path;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("was stopped at its limit of 1 MiB")));
    // The limit itself is taken, one byte more is not; the caller chooses the limit.
    const Outcome whole = kwtest::runTask(getScenario(&api, server.url("/exactly/1048576"), {}, 10s));
    // 1048576 bytes are exactly 1 MiB: a body as long as the limit passes whole.
    ASSERT_TRUE(whole.response);
    EXPECT_EQ(whole.response->data->size(), 1048576);
    // One byte over, once with the length announced and once in chunks, where the excess shows
    // only with the 17th chunk, after 16 full ones.
    EXPECT_EQ(kwtest::runTask(getScenario(&api, server.url("/exactly/1048577"), {}, 10s)).failure, Kind::tooLarge);
    EXPECT_EQ(kwtest::runTask(getScenario(&api, server.url("/chunked/1048577"), {}, 10s)).failure, Kind::tooLarge);
    // The body of "/ok" has 24 bytes, over a limit of 10. The empty second value leaves the
    // deadline to the default.
    EXPECT_EQ(kwtest::runTask(getScenario(&api, server.url("/ok"), {}, 10s, {10, std::nullopt})).failure,
              Kind::tooLarge);
    // Here the caller's limit is above the default and equal to the body's length, so the default
    // must not apply beside it.
    EXPECT_TRUE(kwtest::runTask(getScenario(&api, server.url("/chunked/5000000"), {}, 10s, {5000000, std::nullopt}))
                    .response);
}

TEST(TestableWebApi, AnswersFromItsTableByExactUrl)
{
    // The last value of a fake answer is how long it claims to take; it is compared with the
    // time-out the caller gives.
    FakeWebApiResponse five{200, {{"A", "b"}}, QByteArray("body"), 5s};
    FakeWebApiResponse two{404, {}, std::nullopt, 2s};
    const QString fiveUrl = "https://api.example.test/five";
    const QString twoUrl = "https://api.example.test/two";
    // The first table answers GET and the second POST. Both URLs are in the first, and only
    // `twoUrl` is in the second, with the other one's answer.
    TestableWebApi api({{fiveUrl, five}, {twoUrl, two}}, {{twoUrl, five}});

    // An empty `failure` means that an answer is expected, and `status` is compared only then. The
    // rows cover the edges: a query makes a different URL, 3 s is too short for an answer of 5 s,
    // and a time-out equal to the duration (5 s for 5 s, 2 s for 2 s) still gets the answer.
    struct Case
    {
        const QString url;
        Seconds timeout;
        std::optional<Kind> failure;
        int status;
    } cases[] = {
        {"https://api.example.test/other", 100s, Kind::invalidURL, 0},
        {fiveUrl + "?x=1", 100s, Kind::invalidURL, 0},
        {fiveUrl, 3s, Kind::timedOut, 0},
        {fiveUrl, 5s, std::nullopt, 200},
        {twoUrl, 2s, std::nullopt, 404},
    };
    for (const Case& c : cases) {
        const Outcome outcome = kwtest::runTask(getScenario(&api, QUrl(c.url), {}, c.timeout));
        EXPECT_EQ(outcome.failure, c.failure) << c.url.toStdString();
        EXPECT_LT(outcome.elapsedMs, 1900); // without `slow` nothing waits (the shortest answer takes 2 s)
        if (!c.failure) {
            EXPECT_EQ(outcome.response->statusCode, c.status);
        }
    }
    const Outcome withBody = kwtest::runTask(getScenario(&api, QUrl(fiveUrl), {}, 10s));
    EXPECT_EQ(withBody.response->data, QByteArray("body"));
    EXPECT_EQ(withBody.response->headers, (WebApiHeaders{{"A", "b"}}));
    // An answer without a body gives no data at all, not an empty array.
    EXPECT_FALSE(kwtest::runTask(getScenario(&api, QUrl(twoUrl), {}, 10s)).response->data);
    // POST has its own table.
    EXPECT_EQ(kwtest::runTask(postScenario(&api, QUrl(twoUrl), "", 10s)).response->statusCode, 200);
    EXPECT_EQ(kwtest::runTask(postScenario(&api, QUrl(fiveUrl), "", 10s)).failure, Kind::invalidURL);

    EXPECT_FALSE(api.defaultHeaders().contains("X-karstwell-session-uuid"));
    EXPECT_EQ(api.defaultHeaders().value("User-Agent"), "karstwell-nur/3.0");
    EXPECT_EQ(api.defaultHeaders().size(), 4);
}

// The third argument makes it wait. The answer takes 1500 ms: a time-out of 1 s comes first and
// ends the call after about 1 s, while one of 2 s leaves room for the answer after about 1.5 s.
// Both lower bounds lie 100 ms under those times.
TEST(TestableWebApi, WhenSlowItWaitsForTheDurationOrTheTimeOut)
{
    const QString url = "https://api.example.test/x";
    TestableWebApi api({{url, FakeWebApiResponse{200, {}, std::nullopt, 1500ms}}}, {}, true);
    const Outcome timedOut = kwtest::runTask(getScenario(&api, QUrl(url), {}, 1s));
    EXPECT_EQ(timedOut.failure, Kind::timedOut);
    EXPECT_GE(timedOut.elapsedMs, 900);
    const Outcome answered = kwtest::runTask(getScenario(&api, QUrl(url), {}, 2s));
    EXPECT_EQ(answered.response->statusCode, 200);
    EXPECT_GE(answered.elapsedMs, 1400);
}

TEST(FakeWebApiResponse, ReadsAndWritesItsJson)
{
    // The length 4 is needed because the body begins with a zero byte, where a plain string would
    // end. Neither that byte nor 0xff is ordinary text, so the body has to survive as Base64.
    const FakeWebApiResponse full{201, {{"Content-Type", "text/plain"}}, QByteArray("\x00\xffhi", 4), 250ms};
    EXPECT_EQ(full.toJson().value("data").toString(),
              QString::fromLatin1(QByteArray("\x00\xffhi", 4).toBase64()));
    EXPECT_EQ(FakeWebApiResponse::fromJson(full.toJson()), full);

    const QJsonObject noData =
        QJsonDocument::fromJson(R"({"statusCode": 200, "headers": {}, "requestDuration": 1})").object();
    // `data` may be missing, and then stays absent both ways: reading does not invent an empty
    // body and writing leaves out the key.
    EXPECT_FALSE(FakeWebApiResponse::fromJson(noData).data);
    EXPECT_FALSE(FakeWebApiResponse{}.toJson().contains("data"));

    // One thing is wrong in each text: no duration, no status, no headers, a status that is not a
    // whole number, and data that is not Base64. Apart from `data`, a missing key is an error and
    // not a default.
    for (const char* json :
         {R"({"statusCode": 200, "headers": {}})", R"({"headers": {}, "requestDuration": 1})",
          R"({"statusCode": 200, "requestDuration": 1})",
          R"({"statusCode": 200.5, "headers": {}, "requestDuration": 1})",
          R"({"statusCode": 200, "headers": {}, "requestDuration": 1, "data": "%%%"})"})
        EXPECT_THROW(FakeWebApiResponse::fromJson(QJsonDocument::fromJson(json).object()), JsonDecodingError)
            << json;
}

// The transport as the program gets it: a module loaded from a file of its own (a copy here, so
// that it is loaded anew beside the one the tests hold), which serves a request; a file that is
// not the module gives no transport and says why.
TEST(NetworkModule, LoadsFromAFileOfItsOwnAndServesARequest)
{
    LocalHttpServer server;
    // Declared before the transport, so the transport is destroyed first and the folder with the
    // copied module is removed after it.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("libkwnetwork.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KW_NETWORK_MODULE_PATH), copy));
    QString error;
    std::unique_ptr<kwnetwork::HttpTransport> transport = platform::loadHttpTransport(copy, &error);
    ASSERT_TRUE(transport) << error.toStdString();

    std::optional<kwnetwork::HttpReply> reply;
    kwnetwork::HttpExchange exchange;
    exchange.method = "GET";
    exchange.url = server.url(QStringLiteral("/ok"));
    exchange.headers = {{"X-Probe", "1"}};
    // The callback writes to a local variable, so the test has to stay in this scope until the
    // reply has come; the wait below sees to that.
    transport->send(exchange, [&reply](kwnetwork::HttpReply r) { reply = std::move(r); });
    EXPECT_FALSE(reply) << "the reply is given from the event loop, not inside the call";
    ASSERT_TRUE(kwtest::spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->outcome, kwnetwork::HttpReply::Outcome::answered);
    EXPECT_EQ(reply->statusCode, 200);
    EXPECT_EQ(reply->data, QByteArray("cask \"karstwell\" do\nend\n"));
    EXPECT_TRUE(server.requests.back().contains("X-Probe: 1"));

    // The name ends like a library's, so it is the content that has to be turned down.
    const QString notAModule = folder.filePath(QStringLiteral("text.so"));
    QFile text(notAModule);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    // Closing writes out the buffered text, so the loader finds it in the file.
    text.close();
    EXPECT_FALSE(platform::loadHttpTransport(notAModule, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The module's own limits, as any user of it sets them on an exchange: a deadline for the whole
// exchange and a size limit checked while the body arrives. An exchange without them is as before.
TEST(NetworkModule, AnExchangesDeadlineAndSizeLimitStopItWhileItRuns)
{
    LocalHttpServer server;
    std::unique_ptr<kwnetwork::HttpTransport> transport = platform::makeHttpTransport();
    ASSERT_TRUE(transport);
    // Runs one exchange to its end and returns the reply. An empty deadline or limit leaves the
    // exchange without that bound. If no reply comes, the expectation fails and the caller gets a
    // default reply to compare.
    const auto exchange = [&](const char* path, std::optional<std::chrono::milliseconds> deadline,
                              std::optional<qint64> limit) {
        kwnetwork::HttpExchange e;
        e.method = "GET";
        e.url = server.url(QString::fromLatin1(path));
        // Well above the 1500 ms deadline used below, and "/trickle" sends more often than that,
        // so this idle time-out cannot be what ends the trickling exchange.
        e.transferTimeout = std::chrono::milliseconds(10000);
        e.deadline = deadline;
        e.maximumBodySize = limit;
        std::optional<kwnetwork::HttpReply> reply;
        transport->send(e, [&reply](kwnetwork::HttpReply r) { reply = std::move(r); });
        EXPECT_TRUE(kwtest::spinUntil([&] { return reply.has_value(); }, 60000)) << path;
        return reply.value_or(kwnetwork::HttpReply{});
    };
    const kwnetwork::HttpReply trickled = exchange("/trickle", std::chrono::milliseconds(1500), std::nullopt);
    EXPECT_EQ(trickled.outcome, kwnetwork::HttpReply::Outcome::timedOut);
    // 65536 bytes are one full chunk of the server: the first chunk still fits and the next one
    // goes over. The reply then counts as failed, with a flag that tells the size limit from other
    // failures, and what had arrived is dropped.
    const kwnetwork::HttpReply endless = exchange("/endless", std::nullopt, 65536);
    EXPECT_EQ(endless.outcome, kwnetwork::HttpReply::Outcome::failed);
    EXPECT_TRUE(endless.stoppedAtSizeLimit);
    EXPECT_TRUE(endless.data.isEmpty());
    const kwnetwork::HttpReply announced = exchange("/oversize", std::nullopt, 65536);
    EXPECT_TRUE(announced.stoppedAtSizeLimit);
    // Without a limit the body comes through whole: 45 full chunks and a last one of 50880 bytes.
    const kwnetwork::HttpReply unlimited = exchange("/chunked/3000000", std::nullopt, std::nullopt);
    EXPECT_EQ(unlimited.outcome, kwnetwork::HttpReply::Outcome::answered);
    EXPECT_EQ(unlimited.data.size(), 3000000);
    EXPECT_FALSE(unlimited.stoppedAtSizeLimit);
}

// Beside the program first, then the library folder of its installation; never anywhere else.
TEST(NetworkModule, IsLookedForBesideTheProgramOnly)
{
    // The folder need not exist, as the places are computed from the path alone. Their order
    // matters, because the first is the preferred one.
    const QStringList places = platform::networkModulePlaces(QStringLiteral("/opt/kw/bin"));
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0], QStringLiteral("/opt/kw/bin/libkwnetwork.so"));
    // Checked at both ends only, since the name of the library folder between them may differ from
    // system to system.
    EXPECT_TRUE(places[1].startsWith(QStringLiteral("/opt/kw/"))) << places[1].toStdString();
    EXPECT_TRUE(places[1].endsWith(QStringLiteral("/karstwell/libkwnetwork.so"))) << places[1].toStdString();
}
