#pragma once

// The program's HTTP transport, as a module of its own: the network stack is loaded when the
// first request goes out, not at every start. This header is all the program knows of it; the
// module implements it over Qt's network access and exports one function that makes one.

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace kwnetwork {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpExchange
{
    QByteArray method;
    QUrl url;
    HeaderList headers;
    std::optional<QByteArray> body;
    // Counted from the last data that arrived; none waits as long as it takes.
    std::optional<std::chrono::milliseconds> transferTimeout;
    // Counted from the moment the exchange is sent to its last byte, however steadily data comes;
    // none lets it go on for as long as data keeps coming. Past it the exchange is `timedOut`.
    std::optional<std::chrono::milliseconds> deadline;
    // The most bytes of body taken, counted while they arrive (an announced length over it stops
    // the exchange before the body): past it the transfer is stopped and the exchange `failed`
    // with `stoppedAtSizeLimit`. None takes a body of any size.
    std::optional<qint64> maximumBodySize;
};

struct HttpReply
{
    enum class Outcome
    {
        answered, // a status line arrived; a transfer broken after it is `failed`
        timedOut, // nothing arrived within the time-out, or the exchange was cancelled
        failed,   // no connection, no answer, or a broken transfer
    };
    Outcome outcome = Outcome::failed;
    int statusCode = 0;
    HeaderList headers;
    QByteArray data;
    // The exchange failed because its body was over the exchange's `maximumBodySize`.
    bool stoppedAtSizeLimit = false;
};

// Sends exchanges from one thread, which must run an event loop; several may be in flight.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    // `done` is called once, from the event loop of the thread that sent, never inside this call.
    virtual void send(HttpExchange exchange, std::function<void(HttpReply)> done) = 0;
};

// The module's one exported function, by this name: a new transport the caller owns.
using MakeTransport = HttpTransport* (*)();
inline constexpr const char* makeTransportSymbol = "karstwell_make_http_transport";
inline constexpr const char* moduleFileName = "libkwnetwork.so";

} // namespace kwnetwork
