/*
 * Converts recorded web responses to and from JSON and replays them in place of network requests.
 * get() and post() look the URL up in separate tables and pass a copy of the entry, or nothing, to
 * answer(), which turns it into a response or a WebApiError. answer() checks for a missing entry,
 * then a timeout, then an oversized body, so the first that applies decides the error.
 */
#include "core/testing/TestableWebApi.h"

#include "core/ProgramState.h"
#include "core/JsonDecodingError.h"
#include "core/process/RunBlocking.h"

QJsonObject FakeWebApiResponse::toJson() const
{
    QJsonObject headerObject;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        headerObject.insert(it.key(), it.value());
    QJsonObject object;
    object.insert(QStringLiteral("statusCode"), statusCode);
    object.insert(QStringLiteral("headers"), headerObject);
    // An absent body leaves the key out, while an empty one is written as empty text, so
    // fromJson() can tell the two apart.
    if (data)
        object.insert(QStringLiteral("data"), QString::fromLatin1(data->toBase64()));
    object.insert(QStringLiteral("requestDuration"), requestDuration.count());
    return object;
}

FakeWebApiResponse FakeWebApiResponse::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("A fake web response must be an object."));
    const QJsonObject object = value.toObject();
    FakeWebApiResponse response;

    const QJsonValue status = object.value(QStringLiteral("statusCode"));
    // toInt() gives 0 for a number that is not a whole int, so 200.5 is refused (200.5 against 0)
    // while a real 0 still passes.
    if (!status.isDouble() || status.toDouble() != static_cast<double>(status.toInt()))
        throw JsonDecodingError(QStringLiteral("A fake web response needs an integer \"statusCode\"."));
    response.statusCode = status.toInt();

    const QJsonValue headers = object.value(QStringLiteral("headers"));
    if (!headers.isObject())
        throw JsonDecodingError(QStringLiteral("A fake web response needs \"headers\"."));
    const QJsonObject headerObject = headers.toObject();
    for (auto it = headerObject.begin(); it != headerObject.end(); ++it) {
        if (!it.value().isString())
            throw JsonDecodingError(QStringLiteral("Header values must be text."));
        response.headers.insert(it.key(), it.value().toString());
    }

    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isString()) {
        // Without the abort option, invalid characters would be skipped and a damaged body would
        // decode to different bytes instead of failing.
        const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw JsonDecodingError(QStringLiteral("\"data\" is not Base64 text."));
        response.data = *decoded;
    } else if (!data.isUndefined() && !data.isNull()) {
        throw JsonDecodingError(QStringLiteral("\"data\" must be Base64 text."));
    }

    const QJsonValue duration = object.value(QStringLiteral("requestDuration"));
    if (!duration.isDouble())
        throw JsonDecodingError(QStringLiteral("A fake web response needs \"requestDuration\"."));
    response.requestDuration = Seconds(duration.toDouble());
    return response;
}

TestableWebApi::TestableWebApi(QHash<QString, FakeWebApiResponse> get,
                               QHash<QString, FakeWebApiResponse> post, bool slow)
    : fakeGetResponses(std::move(get)), fakePostResponses(std::move(post)), slow(slow)
{
}

WebApiHeaders TestableWebApi::defaultHeaders() const
{
    return {
        {QStringLiteral("User-Agent"), QStringLiteral("karstwell-nur/3.0")},
        {QStringLiteral("X-karstwell-version"),
         ProgramState::shortVersion() + QStringLiteral(" (") + ProgramState::bundleVersion() + QLatin1Char(')')},
        {QStringLiteral("X-karstwell-os-version"), ProgramState::systemVersion()},
        {QStringLiteral("X-karstwell-bundle-id"), ProgramState::identifier()},
    };
}

QCoro::Task<WebApiResponse> TestableWebApi::get(QUrl url, WebApiHeaders, Seconds timeout, WebApiLimits limits)
{
    // The key must be spelled as QUrl::toString() gives it, query included; another spelling of
    // the same address is a miss.
    const auto it = fakeGetResponses.constFind(url.toString());
    return answer(it == fakeGetResponses.constEnd() ? std::nullopt : std::optional(*it), timeout, limits);
}

QCoro::Task<WebApiResponse> TestableWebApi::post(QUrl url, WebApiHeaders, QByteArray, Seconds timeout,
                                                 WebApiLimits limits)
{
    const auto it = fakePostResponses.constFind(url.toString());
    return answer(it == fakePostResponses.constEnd() ? std::nullopt : std::optional(*it), timeout, limits);
}

QCoro::Task<WebApiResponse> TestableWebApi::answer(std::optional<FakeWebApiResponse> entry, Seconds timeout,
                                                   WebApiLimits limits)
{
    // Copied before the first suspension, so changing the member while a request waits does not
    // affect that request.
    const bool isSlow = slow;
    // Like the network, the answer never arrives inside the call.
    co_await delay(0s);
    if (!entry)
        throw WebApiError(WebApiError::Kind::invalidURL);
    // A duration equal to the timeout still succeeds. A recorded 5 s with a timeout of 2 s fails
    // after 2 s when slow, and otherwise without that wait.
    if (entry->requestDuration > timeout) {
        if (isSlow)
            co_await delay(timeout);
        throw WebApiError(WebApiError::Kind::timedOut);
    }
    if (isSlow)
        co_await delay(entry->requestDuration);
    // A body of exactly the maximum size passes. The check follows the wait, so a slow oversized
    // answer fails only after its recorded duration.
    if (entry->data && entry->data->size() > limits.maximumBodySize)
        throw WebApiError(WebApiError::Kind::tooLarge);
    // The status is passed on unjudged: a recorded 404 is returned as a response, not thrown.
    co_return WebApiResponse{entry->statusCode, entry->headers, entry->data};
}
