#pragma once

#include "core/web/WebApiProtocol.h"

#include <QJsonObject>

// A recorded answer of the web service.
struct FakeWebApiResponse
{
    int statusCode = 200;
    WebApiHeaders headers;
    std::optional<QByteArray> data; // Base64 text in JSON, written only when present
    Seconds requestDuration = 0s;

    bool operator==(const FakeWebApiResponse&) const = default;

    QJsonObject toJson() const;
    // "statusCode", "headers" and "requestDuration" are required; throws JsonDecodingError.
    static FakeWebApiResponse fromJson(const QJsonValue& value);
};

// Answers requests from tables of recorded responses, by exact URL, instead of the network.
// Answers always arrive from the event loop; with `slow` they take as long as recorded.
class TestableWebApi : public WebApiProtocol
{
public:
    TestableWebApi(QHash<QString, FakeWebApiResponse> fakeGetResponses,
                   QHash<QString, FakeWebApiResponse> fakePostResponses, bool slow = false);

    QHash<QString, FakeWebApiResponse> fakeGetResponses;
    QHash<QString, FakeWebApiResponse> fakePostResponses;
    bool slow;

    // The real client's headers without the installation identifier.
    WebApiHeaders defaultHeaders() const override;
    // The headers are ignored; a recorded body over the size limit fails as the network's would.
    QCoro::Task<WebApiResponse> get(QUrl url, WebApiHeaders headers, Seconds timeout,
                                    WebApiLimits limits = {}) override;
    QCoro::Task<WebApiResponse> post(QUrl url, WebApiHeaders headers, QByteArray data, Seconds timeout,
                                     WebApiLimits limits = {}) override;

private:
    QCoro::Task<WebApiResponse> answer(std::optional<FakeWebApiResponse> entry, Seconds timeout, WebApiLimits limits);
};
