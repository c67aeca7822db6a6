/*
 * Sends the program's GET and POST requests and turns each answer into a response value or a
 * WebApiError. Both public calls feed one private coroutine, which fills in an exchange with its
 * time and size limits, hands it to the transport and waits on a future until the transport's
 * callback delivers the reply. The transport is made with the first request and shared by later
 * ones, while a request's own data lives in its coroutine frame, so requests can overlap.
 */
#include "core/web/RealWebApi.h"

#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/RunBlocking.h"
#include "platform/NetworkModule.h"

#include <QFuture>
#include <QPromise>
#include <cmath>

RealWebApi::RealWebApi(Container* container) : container(container) {}

// Defined here because the header only forward-declares HttpTransport, and the unique_ptr needs
// the complete type to destroy it.
RealWebApi::~RealWebApi() = default;

WebApiHeaders RealWebApi::defaultHeaders() const
{
    return {
        {QStringLiteral("User-Agent"), QStringLiteral("karstwell-nur/3.0")},
        {QStringLiteral("X-karstwell-session-uuid"), ProgramState::uuid()},
        {QStringLiteral("X-karstwell-version"),
         ProgramState::shortVersion() + QStringLiteral(" (") + ProgramState::bundleVersion() + QLatin1Char(')')},
        {QStringLiteral("X-karstwell-os-version"), ProgramState::systemVersion()},
        {QStringLiteral("X-karstwell-bundle-id"), ProgramState::identifier()},
    };
}

// A failed attempt leaves m_transport null, so the next request tries again; the pointer returned
// stays owned by this object.
kwnetwork::HttpTransport* RealWebApi::transport()
{
    // Made on first use, on the main thread, so that creating the container loads no network stack.
    if (!m_transport)
        m_transport = platform::makeHttpTransport();
    return m_transport.get();
}

QCoro::Task<WebApiResponse> RealWebApi::get(QUrl url, WebApiHeaders headers, Seconds timeout, WebApiLimits limits)
{
    return send(QByteArrayLiteral("GET"), std::move(url), std::move(headers), std::nullopt, timeout, limits);
}

QCoro::Task<WebApiResponse> RealWebApi::post(QUrl url, WebApiHeaders headers, QByteArray data, Seconds timeout,
                                             WebApiLimits limits)
{
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(data), timeout, limits);
}

namespace {

// Picks the largest unit that divides evenly, so nothing is rounded: 1048576 gives "1 MiB", 2048
// gives "2 KiB" and 1536 stays "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Whole milliseconds of a span in seconds, when it is a finite positive one.
std::optional<std::chrono::milliseconds> millisecondsOf(Seconds span)
{
    const double seconds = span.count();
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    // The cap is applied while the value is still a double, since converting one beyond the
    // integer's range is undefined; 1.5 s gives 1500 ms, and 3000000 s is held at 2147483647 ms.
    return std::chrono::milliseconds(qint64(std::min(seconds * 1000.0, 2147483647.0)));
}

} // namespace

QCoro::Task<WebApiResponse> RealWebApi::send(QByteArray method, QUrl url, WebApiHeaders headers,
                                             std::optional<QByteArray> body, Seconds timeout, WebApiLimits limits)
{
    kwnetwork::HttpExchange exchange;
    exchange.method = method;
    exchange.url = url;
    // Like the platform's session: a time-out counts from the last data that arrived. The whole
    // exchange has a deadline of its own besides, and its body a size limit checked as it arrives.
    exchange.transferTimeout = millisecondsOf(timeout);
    // Without a deadline of its own, a request with a 10 s time-out gets 30 s in all; a time-out
    // that is zero or not finite then leaves both values unset.
    exchange.deadline = millisecondsOf(limits.deadline.value_or(timeout * 3.0));
    exchange.maximumBodySize = std::max<qint64>(0, limits.maximumBodySize);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        exchange.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    exchange.body = std::move(body);

    kwnetwork::HttpTransport* sender = transport();
    if (!sender)
        throw WebApiError(WebApiError::Kind::networkError);
    // QPromise can only be moved; sharing it lets the callback be copied and keeps the promise
    // alive until the reply comes.
    auto promise = std::make_shared<QPromise<kwnetwork::HttpReply>>();
    const QFuture<kwnetwork::HttpReply> future = promise->future();
    promise->start();
    sender->send(std::move(exchange), [promise](kwnetwork::HttpReply reply) {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    co_await resumedFromTheEventLoop(future);

    const kwnetwork::HttpReply reply = future.result();
    // Tested before the outcome, so an exchange cut off for its size is reported as tooLarge
    // whatever outcome comes with it.
    if (reply.stoppedAtSizeLimit) {
        Log::warn(QStringLiteral("The answer of ") + url.toString() + QStringLiteral(" was stopped at its limit of ") +
                  sizeText(limits.maximumBodySize) + QStringLiteral(": it was larger."));
        throw WebApiError(WebApiError::Kind::tooLarge);
    }
    if (reply.outcome == kwnetwork::HttpReply::Outcome::timedOut)
        throw WebApiError(WebApiError::Kind::timedOut);
    if (reply.outcome != kwnetwork::HttpReply::Outcome::answered)
        throw WebApiError(WebApiError::Kind::networkError);

    // Reached for a 404 or 500 as much as for a 200. A header name that arrives twice keeps its
    // last value, as QHash::insert replaces.
    WebApiResponse response;
    response.statusCode = reply.statusCode;
    for (const auto& [name, value] : reply.headers)
        response.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    response.data = reply.data;
    co_return response;
}
