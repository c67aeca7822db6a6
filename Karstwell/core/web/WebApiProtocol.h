#pragma once

#include "core/Durations.h"
#include "core/KarstwellError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

using WebApiHeaders = QHash<QString, QString>;

// What a server answered. No status code counts as a failure: callers inspect it.
struct WebApiResponse
{
    int statusCode = 0;
    WebApiHeaders headers;
    std::optional<QByteArray> data; // the real client always supplies it, possibly empty
};

class WebApiError : public KarstwellError
{
public:
    enum class Kind { invalidURL, networkError, timedOut, other, tooLarge };
    explicit WebApiError(Kind kind);
    static QString name(Kind kind);
    bool operator==(const WebApiError& other) const { return kind == other.kind; }
    Kind kind;
};

inline WebApiError::WebApiError(Kind kind) : KarstwellError(name(kind)), kind(kind) {}

inline QString WebApiError::name(Kind kind)
{
    switch (kind) {
    case Kind::invalidURL:
        return QStringLiteral("invalidURL");
    case Kind::networkError:
        return QStringLiteral("networkError");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::other:
        return QStringLiteral("other");
    case Kind::tooLarge:
        return QStringLiteral("tooLarge");
    }
    return {};
}

// How much one request may take besides its idle time-out (the time-out counts from the last data
// that arrived, so a server that trickles would hold it open for good).
struct WebApiLimits
{
    // The largest body taken, counted while it arrives: a longer one is stopped at the limit
    // (WebApiError tooLarge), never held whole. The program's answers are small JSON documents.
    qint64 maximumBodySize = 1024 * 1024;
    // The longest the whole exchange may take, from sending to its last byte; by default three
    // times the idle time-out. Past it the request fails with timedOut.
    std::optional<Seconds> deadline;
};

// The program's requests to its own web service. A request carries only the headers its caller
// passes; callers pass defaultHeaders() themselves. Main thread.
class WebApiProtocol
{
public:
    virtual ~WebApiProtocol() = default;

    // The program's identification headers, computed afresh on every read.
    virtual WebApiHeaders defaultHeaders() const = 0;
    // Throws WebApiError. `timeout` counts from the last data that arrived; `limits` bound the
    // whole exchange.
    virtual QCoro::Task<WebApiResponse> get(QUrl url, WebApiHeaders headers, Seconds timeout,
                                            WebApiLimits limits = {}) = 0;
    virtual QCoro::Task<WebApiResponse> post(QUrl url, WebApiHeaders headers, QByteArray data, Seconds timeout,
                                             WebApiLimits limits = {}) = 0;
};
