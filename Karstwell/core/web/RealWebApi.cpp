#include "core/web/RealWebApi.h"

#include "core/ProgramState.h"
#include "core/process/RunBlocking.h"
#include "platform/NetworkModule.h"

#include <QFuture>
#include <QPromise>
#include <cmath>

RealWebApi::RealWebApi(Container* container) : container(container) {}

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

kwnetwork::HttpTransport* RealWebApi::transport()
{
    // Made on first use, on the main thread, so that creating the container loads no network stack.
    if (!m_transport)
        m_transport = platform::makeHttpTransport();
    return m_transport.get();
}

QCoro::Task<WebApiResponse> RealWebApi::get(QUrl url, WebApiHeaders headers, Seconds timeout)
{
    return send(QByteArrayLiteral("GET"), std::move(url), std::move(headers), std::nullopt, timeout);
}

QCoro::Task<WebApiResponse> RealWebApi::post(QUrl url, WebApiHeaders headers, QByteArray data, Seconds timeout)
{
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(data), timeout);
}

QCoro::Task<WebApiResponse> RealWebApi::send(QByteArray method, QUrl url, WebApiHeaders headers,
                                             std::optional<QByteArray> body, Seconds limit)
{
    kwnetwork::HttpExchange exchange;
    exchange.method = std::move(method);
    exchange.url = std::move(url);
    // Like the platform's session: a time-out counts from the last data that arrived.
    const double timeout = limit.count();
    if (std::isfinite(timeout) && timeout > 0)
        exchange.transferTimeout = std::chrono::milliseconds(qint64(std::min(timeout * 1000.0, 2147483647.0)));
    for (auto it = headers.begin(); it != headers.end(); ++it)
        exchange.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    exchange.body = std::move(body);

    kwnetwork::HttpTransport* sender = transport();
    if (!sender)
        throw WebApiError(WebApiError::Kind::networkError);
    auto promise = std::make_shared<QPromise<kwnetwork::HttpReply>>();
    const QFuture<kwnetwork::HttpReply> future = promise->future();
    promise->start();
    sender->send(std::move(exchange), [promise](kwnetwork::HttpReply reply) {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    co_await resumedFromTheEventLoop(future);

    const kwnetwork::HttpReply reply = future.result();
    if (reply.outcome == kwnetwork::HttpReply::Outcome::timedOut)
        throw WebApiError(WebApiError::Kind::timedOut);
    if (reply.outcome != kwnetwork::HttpReply::Outcome::answered)
        throw WebApiError(WebApiError::Kind::networkError);

    WebApiResponse response;
    response.statusCode = reply.statusCode;
    for (const auto& [name, value] : reply.headers)
        response.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    response.data = reply.data;
    co_return response;
}
