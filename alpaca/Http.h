#pragma once
// A request as the device sees it once the HTTP library has read it, and the reply it gives.
// Everything below the HTTP library works on these values, so that it can be tested and
// fuzzed without a socket.

#include <QByteArray>
#include <QList>
#include <functional>
#include <utility>

namespace alpaca {

struct Request {
    QByteArray method;  // "GET", "PUT", ... as sent
    QByteArray path;    // decoded, without the query
    // The query's parameters, decoded, in the order sent; names as sent.
    QList<std::pair<QByteArray, QByteArray>> query;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names as sent
    QByteArray body;                                   // the whole body, undecoded (a PUT's form)
};

struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// Answers one request. Called from the HTTP library's threads, several at once; it never waits
// on the bus.
using Handler = std::function<Reply(const Request&)>;

}  // namespace alpaca
