#pragma once
// The Alpaca device: what a client's request means and how the answer is written, below the HTTP
// library. Protocol holds the rules every member shares (parameters, transaction numbers, the
// JSON envelope, the plain-text refusals); Image the pixels; CameraDevice the camera's state and
// its work on the capture core; Router the table of paths and members.
//
// Everything here is pure and may be called from several threads at once.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

#include "alpaca/Http.h"

namespace alpaca {

// The standard's error numbers; 0x500 and up are the device's own.
namespace error {
constexpr int kNotImplemented = 0x400;
constexpr int kInvalidValue = 0x401;
constexpr int kValueNotSet = 0x402;
constexpr int kNotConnected = 0x407;
constexpr int kInvalidOperation = 0x40B;
constexpr int kActionNotImplemented = 0x40C;
// The camera or its bus failed: the message says how.
constexpr int kCameraFailed = 0x500;
}  // namespace error

// A request's parameters as the standard reads them: a GET's from the query, names matched
// whatever their case; a PUT's from its form-encoded body, names matched exactly (a wrongly cased
// name is a missing parameter). Parameters nobody asks for are ignored.
class Params {
public:
    explicit Params(const Request& request);

    // The value of `name`; empty when it was not sent. When a name comes twice, the first counts.
    std::optional<QString> value(QByteArrayView name) const;

    // The client's transaction number, echoed in the reply: 0 when absent or not a uint32.
    quint32 clientTransactionId() const;

private:
    QList<std::pair<QString, QString>> m_pairs;
    bool m_exactNames = false;
};

// The server's transaction numbers: one count from 1 for every reply, whichever thread asks.
// After 4,294,967,295 it starts again at 1 (0 is never given).
class Transactions {
public:
    quint32 Next();

private:
    std::atomic<quint32> m_last{0};
};

// What a member answers, before the envelope: an error with its words, a value (JSON text), or
// nothing for a method without a value. `badRequest` set means HTTP 400 with that text instead
// (a missing parameter or one that is not a value of its type).
struct Answer {
    int errorNumber = 0;
    QString errorMessage;
    std::optional<QByteArray> value;
    std::optional<QString> badRequest;

    static Answer Of(QByteArray json) {
        Answer answer;
        answer.value = std::move(json);
        return answer;
    }
    static Answer Done() { return {}; }
    static Answer Error(int number, QString message) {
        Answer answer;
        answer.errorNumber = number;
        answer.errorMessage = std::move(message);
        return answer;
    }
    static Answer BadRequest(QString reason) {
        Answer answer;
        answer.badRequest = std::move(reason);
        return answer;
    }
};

// JSON texts of plain values.
QByteArray JsonBool(bool value);
QByteArray JsonInt(qint64 value);
QByteArray JsonDouble(double value);  // a finite value; shortest form that reads back equal
QByteArray JsonString(const QString& text);
QByteArray JsonStrings(const QStringList& texts);

// The reply to one member call: HTTP 200, application/json, the envelope
// {"ClientTransactionID","ServerTransactionID","ErrorNumber","ErrorMessage"[,"Value"]}, or HTTP
// 400 in plain text for a bad request.
Reply EnvelopeReply(const Answer& answer, quint32 clientId, quint32 serverId);

// HTTP 400 with `reason` as plain UTF-8 text.
Reply BadRequestReply(const QString& reason);

// The standard's boolean and number texts. Empty when `text` is not one.
std::optional<bool> ParseBool(const QString& text);
std::optional<int> ParseInt(const QString& text);
std::optional<double> ParseDouble(const QString& text);  // NaN and infinities read as numbers

}  // namespace alpaca
