#include "KwNetwork/HttpTransport.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace {

using namespace kwnetwork;

class QtNetworkTransport final : public HttpTransport
{
public:
    void send(HttpExchange exchange, std::function<void(HttpReply)> done) override
    {
        QNetworkRequest request(exchange.url);
        if (exchange.transferTimeout)
            request.setTransferTimeout(int(std::min<std::chrono::milliseconds::rep>(
                exchange.transferTimeout->count(), std::numeric_limits<int>::max())));
        for (const auto& [name, value] : exchange.headers)
            request.setRawHeader(name, value);
        if (exchange.body && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));

        QNetworkReply* reply = exchange.body ? m_manager.sendCustomRequest(request, exchange.method, *exchange.body)
                                             : m_manager.sendCustomRequest(request, exchange.method);
        // Reported from the event loop: Qt may finish a reply (a refused URL) before it returns it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            reply->deleteLater();
            done(replyOf(*reply));
        });
    }

private:
    static HttpReply replyOf(QNetworkReply& reply)
    {
        HttpReply result;
        const QNetworkReply::NetworkError error = reply.error();
        if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
            result.outcome = HttpReply::Outcome::timedOut;
            return result;
        }
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status, or a status with a broken transfer: the exchange failed.
        if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
            return result;
        result.outcome = HttpReply::Outcome::answered;
        result.statusCode = status.toInt();
        for (const auto& [name, value] : reply.rawHeaderPairs())
            result.headers.append({name, value});
        result.data = reply.readAll();
        return result;
    }

    QNetworkAccessManager m_manager;
};

} // namespace

extern "C" __attribute__((visibility("default"))) kwnetwork::HttpTransport* karstwell_make_http_transport()
{
    return new QtNetworkTransport();
}
