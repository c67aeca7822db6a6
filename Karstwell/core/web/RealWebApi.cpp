#include "core/web/RealWebApi.h"

#include "core/ProgramState.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

QNetworkAccessManager& RealWebApi::manager()
{
    // Made on first use, on the main thread, so that creating the container needs no event loop.
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();
    return *m_manager;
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
    QNetworkRequest request(url);
    // Like the platform's session: a time-out counts from the last data that arrived.
    const double timeout = limit.count();
    if (std::isfinite(timeout) && timeout > 0)
        request.setTransferTimeout(static_cast<int>(std::min(timeout * 1000.0, 2147483647.0)));
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (body && !request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));

    QNetworkReply* reply = body ? manager().sendCustomRequest(request, method, *body)
                                : manager().sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply;

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        throw WebApiError(WebApiError::Kind::timedOut);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw WebApiError(WebApiError::Kind::networkError);
    // A status with a broken transfer is still a failed transfer.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw WebApiError(WebApiError::Kind::networkError);

    WebApiResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    response.data = reply->readAll();
    co_return response;
}
