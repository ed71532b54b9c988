#include "alpaca/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace alpaca {

namespace {

// One request while the library reads it: the values so far.
struct Pending {
    Request request;
};

QString Where(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

MHD_Result AppendValue(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                       size_t valueSize) {
    auto* list = static_cast<QList<std::pair<QByteArray, QByteArray>>*>(cls);
    list->append({QByteArray(key, qsizetype(keySize)),
                  value ? QByteArray(value, qsizetype(valueSize)) : QByteArray()});
    return MHD_YES;
}

// Hands the reply to the library without copying it: the library sends from the array's own
// bytes as the client takes them (without blocking its other clients) and frees the array
// when done. The array is shared with whoever made it, so a cached image costs nothing more.
MHD_Result Send(MHD_Connection* connection, Reply reply) {
    auto* body = new QByteArray(std::move(reply.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(body->size()), const_cast<char*>(body->constData()),
        [](void* cls) { delete static_cast<QByteArray*>(cls); }, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    const QByteArray type = reply.contentType.isEmpty()
                                ? QByteArrayLiteral("text/plain; charset=utf-8")
                                : reply.contentType;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** slot) {
    auto* shared = static_cast<HttpServer::Shared*>(cls);
    auto* pending = static_cast<Pending*>(*slot);
    if (!pending) {
        // The headers are in: take what the handler needs, and refuse an announced body over
        // the limit before it is sent.
        pending = new Pending;
        *slot = pending;
        Request& request = pending->request;
        request.method = method;
        request.path = url;
        MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, AppendValue, &request.query);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, AppendValue, &request.headers);
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const qsizetype limit = shared->limits.maxBodyBytes;
        bool ok = false;
        if (length && QByteArray(length).toULongLong(&ok) > quint64(limit) && ok)
            return Send(connection, {.status = MHD_HTTP_CONTENT_TOO_LARGE,
                                     .contentType = {},
                                     .body = QByteArray("The request body is larger than ") +
                                             QByteArray::number(limit) + " bytes.\n"});
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // A chunked body announces no length. The library cannot answer in the middle of an
        // upload, so one that grows past the limit loses its connection.
        if (pending->request.body.size() + qsizetype(*uploadSize) > shared->limits.maxBodyBytes)
            return MHD_NO;
        pending->request.body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    Reply reply;
    try {
        reply = shared->handler(pending->request);
    } catch (const std::exception& e) {
        reply = {.status = MHD_HTTP_INTERNAL_SERVER_ERROR,
                 .contentType = {},
                 .body = QByteArray("Internal error: ") + e.what() + '\n'};
    } catch (...) {
        // Nothing may unwind into the library's C code.
        reply = {.status = MHD_HTTP_INTERNAL_SERVER_ERROR,
                 .contentType = {},
                 .body = QByteArrayLiteral("Internal error.\n")};
    }
    return Send(connection, std::move(reply));
}

void OnCompleted(void*, MHD_Connection*, void** slot, MHD_RequestTerminationCode) {
    delete static_cast<Pending*>(*slot);
    *slot = nullptr;
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpLimits limits)
    : m_shared{.handler = std::move(handler), .limits = limits} {}

HttpServer::~HttpServer() {
    stop();
}

std::optional<QString> HttpServer::start(const QHostAddress& address, quint16 port) {
    const auto failure = [&](const QString& reason) {
        return QStringLiteral("Cannot listen on %1: %2").arg(Where(address, port), reason);
    };
    if (m_daemon) return failure(QStringLiteral("the server is already running"));

    // The socket is ours, so that a failure names its reason and port 0 tells its number.
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        return failure(QStringLiteral("not an IPv4 or IPv6 address"));
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(QString::fromLocal8Bit(std::strerror(errno)));
    const auto closeWith = [&](const QString& reason) {
        ::close(fd);
        return failure(reason);
    };
    // A restart binds at once although the last run's connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        const int error = errno;
        return closeWith(
            QString::fromLocal8Bit(std::strerror(error)) +
            (error == EADDRINUSE ? QStringLiteral(" (another program has this port)") : QString()));
    }
    if (::listen(fd, 128) != 0) return closeWith(QString::fromLocal8Bit(std::strerror(errno)));
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return closeWith(QString::fromLocal8Bit(std::strerror(errno)));
    const quint16 bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD;
    if (v6) flags |= MHD_USE_IPv6;
    const HttpLimits& limits = m_shared.limits;
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &OnRequest, &m_shared, MHD_OPTION_LISTEN_SOCKET, MHD_socket(fd),
        MHD_OPTION_THREAD_POOL_SIZE, limits.threads, MHD_OPTION_CONNECTION_LIMIT,
        limits.maxConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connectionMemoryBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleTimeoutSeconds, MHD_OPTION_NOTIFY_COMPLETED,
        &OnCompleted, nullptr, MHD_OPTION_END);
    if (!m_daemon) return closeWith(QStringLiteral("the HTTP library could not start"));
    m_port = bound;
    return std::nullopt;
}

void HttpServer::stop() {
    if (!m_daemon) return;
    MHD_stop_daemon(m_daemon);  // closes the listening socket too
    m_daemon = nullptr;
    m_port = 0;
}

unsigned long RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // An unlimited hard limit cannot be the soft one; 65536 is far more than the server uses.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(65536) : limit.rlim_max;
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace alpaca
