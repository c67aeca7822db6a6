/*
 * Carries out HTTP exchanges over one QNetworkAccessManager and reports each through a callback.
 * `send` starts the request and hangs its guards on the reply: idle time-out, deadline and size
 * limit. A guard that trips aborts the reply, so aborted and completed exchanges alike arrive at
 * `finished`, where `replyOf` turns them into a result. The `Transfer` shared by the handlers
 * carries the body so far and tells a size stop from a time-out.
 */
#include "KwNetwork/HttpTransport.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <limits>
#include <memory>

namespace {

using namespace kwnetwork;

class QtNetworkTransport final : public HttpTransport
{
public:
    void send(HttpExchange exchange, std::function<void(HttpReply)> done) override
    {
        QNetworkRequest request(exchange.url);
        // Qt takes an int here, so longer times are capped at 2147483647 ms, about 24.8 days;
        // 3000000000 ms would otherwise turn negative.
        if (exchange.transferTimeout)
            request.setTransferTimeout(int(std::min<std::chrono::milliseconds::rep>(
                exchange.transferTimeout->count(), std::numeric_limits<int>::max())));
        for (const auto& [name, value] : exchange.headers)
            request.setRawHeader(name, value);
        // Checked after the caller's headers are set, so that a type given there wins.
        if (exchange.body && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));

        // Presence decides, not length: an empty body that is set still goes out as a body.
        QNetworkReply* reply = exchange.body ? m_manager.sendCustomRequest(request, exchange.method, *exchange.body)
                                             : m_manager.sendCustomRequest(request, exchange.method);
        auto transfer = std::make_shared<Transfer>();
        transfer->limit = exchange.maximumBodySize;
        const std::optional<qint64> limit = exchange.maximumBodySize;
        if (limit) {
            // The body is taken as it arrives, so that no more than a little over the limit is ever
            // held, and the network is read no further ahead than that.
            reply->setReadBufferSize(readAhead);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, limit] {
                // With a Content-Encoding the announced length counts encoded bytes, while the
                // limit applies to decoded ones, so the running count decides instead.
                const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                if (announced.isValid() && !reply->hasRawHeader("Content-Encoding") && announced.toLongLong() > *limit)
                    stop(*reply, *transfer);
            });
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, limit] {
                // Data signalled after a stop must not refill the buffer that `stop` emptied.
                if (transfer->stoppedAtSizeLimit)
                    return;
                // Asks for one byte past the limit, enough to prove an excess. With a limit of
                // 1000 and 990 held it reads at most 11: a total of 1000 passes, 1001 stops.
                transfer->data += reply->read(*limit + 1 - transfer->data.size());
                if (transfer->data.size() > *limit)
                    stop(*reply, *transfer);
            });
        }
        if (exchange.deadline) {
            // As a child of the reply the timer dies with it, so it cannot fire on a deleted
            // reply.
            auto* timer = new QTimer(reply);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
            timer->start(std::chrono::milliseconds(std::min<std::chrono::milliseconds::rep>(
                exchange.deadline->count(), std::numeric_limits<int>::max())));
        }
        // Reported from the event loop: Qt may finish a reply (a refused URL) before it returns it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, done = std::move(done)] {
            // Deletion is deferred because the reply is still emitting this signal and is read on
            // the next line.
            reply->deleteLater();
            done(replyOf(*reply, *transfer));
        });
    }

private:
    // What a reply with a size limit has taken so far.
    struct Transfer
    {
        std::optional<qint64> limit;
        QByteArray data;
        bool stoppedAtSizeLimit = false;
    };

    static constexpr qint64 readAhead = 64 * 1024;

    // The flag is set before the abort, which can emit `finished` inside the call; set later, the
    // stop would be reported as a time-out.
    static void stop(QNetworkReply& reply, Transfer& transfer)
    {
        transfer.stoppedAtSizeLimit = true;
        transfer.data.clear();
        reply.abort();
    }

    static HttpReply replyOf(QNetworkReply& reply, Transfer& transfer)
    {
        HttpReply result;
        if (transfer.stoppedAtSizeLimit) {
            result.stoppedAtSizeLimit = true;
            return result;
        }
        const QNetworkReply::NetworkError error = reply.error();
        // The deadline's abort shows up as OperationCanceledError. A size stop does too, which is
        // why its flag is tested first.
        if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
            result.outcome = HttpReply::Outcome::timedOut;
            return result;
        }
        // Qt also reports HTTP error statuses as errors, from ContentAccessDenied (201) up. A 404
        // gives 203 and counts as answered; a connection closed midway gives 2 and fails, even
        // after a 200.
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status, or a status with a broken transfer: the exchange failed.
        if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
            return result;
        result.outcome = HttpReply::Outcome::answered;
        result.statusCode = status.toInt();
        for (const auto& [name, value] : reply.rawHeaderPairs())
            result.headers.append({name, value});
        // Without a limit the whole body is still in the reply; with one, this adds the tail not
        // yet taken, so the size is checked again.
        result.data = std::move(transfer.data) + reply.readAll();
        if (transfer.limit && result.data.size() > *transfer.limit) {
            HttpReply stopped;
            stopped.stoppedAtSizeLimit = true;
            return stopped;
        }
        return result;
    }

    // Tied to the thread that makes the transport, so `send` belongs on that thread.
    QNetworkAccessManager m_manager;
};

} // namespace

// C linkage keeps the name unmangled, so a lookup by `makeTransportSymbol` finds it; default
// visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) kwnetwork::HttpTransport* karstwell_make_http_transport()
{
    return new QtNetworkTransport();
}
