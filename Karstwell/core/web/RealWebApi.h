#pragma once

#include "core/web/WebApiProtocol.h"

#include <memory>

class Container;

namespace kwnetwork {
class HttpTransport;
}

// Sends requests over the network, through the network module (loaded with the first request).
// Main thread; several requests may be in flight at once.
class RealWebApi : public WebApiProtocol
{
public:
    explicit RealWebApi(Container* container);
    ~RealWebApi() override;
    Container* container;

    WebApiHeaders defaultHeaders() const override;
    QCoro::Task<WebApiResponse> get(QUrl url, WebApiHeaders headers, Seconds timeout,
                                    WebApiLimits limits = {}) override;
    QCoro::Task<WebApiResponse> post(QUrl url, WebApiHeaders headers, QByteArray data, Seconds timeout,
                                     WebApiLimits limits = {}) override;

private:
    QCoro::Task<WebApiResponse> send(QByteArray method, QUrl url, WebApiHeaders headers,
                                     std::optional<QByteArray> body, Seconds timeout, WebApiLimits limits);
    // Null when the network module cannot be had.
    kwnetwork::HttpTransport* transport();

    std::unique_ptr<kwnetwork::HttpTransport> m_transport;
};
