#include "alpaca/Protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <QUrlQuery>
#include <cmath>
#include <limits>

namespace alpaca {

Params::Params(const Request& request) {
    if (request.method == "PUT") {
        m_exactNames = true;
        // A form's '+' is a space; a real '+' comes as %2B. QUrlQuery knows only the URL rules.
        QByteArray form = request.body;
        form.replace('+', "%20");
        const QUrlQuery query(QString::fromUtf8(form));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            m_pairs.append({name, value});
        return;
    }
    for (const auto& [name, value] : request.query)
        m_pairs.append({QString::fromUtf8(name), QString::fromUtf8(value)});
}

std::optional<QString> Params::value(QByteArrayView name) const {
    const QString wanted = QString::fromUtf8(name);
    const Qt::CaseSensitivity cs = m_exactNames ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const auto& [key, value] : m_pairs)
        if (key.compare(wanted, cs) == 0) return value;
    return std::nullopt;
}

quint32 Params::clientTransactionId() const {
    const std::optional<QString> text = value("ClientTransactionID");
    if (!text) return 0;
    bool ok = false;
    const qulonglong id = text->trimmed().toULongLong(&ok, 10);
    if (!ok || id > std::numeric_limits<quint32>::max() || text->trimmed().startsWith(u'+'))
        return 0;
    return quint32(id);
}

quint32 Transactions::Next() {
    for (;;) {
        const quint32 id = m_last.fetch_add(1, std::memory_order_relaxed) + 1;
        if (id != 0) return id;
    }
}

QByteArray JsonBool(bool value) {
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

QByteArray JsonInt(qint64 value) {
    return QByteArray::number(value);
}

QByteArray JsonDouble(double value) {
    if (!std::isfinite(value)) return QByteArrayLiteral("0");
    // 'g' with QLocale's shortest round-trip precision; never a locale's comma.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray JsonString(const QString& text) {
    // QJsonDocument escapes quotes, backslashes and control characters; the array's brackets go.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray JsonStrings(const QStringList& texts) {
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

Reply EnvelopeReply(const Answer& answer, quint32 clientId, quint32 serverId) {
    if (answer.badRequest) return BadRequestReply(*answer.badRequest);
    QByteArray body;
    const qsizetype valueSize = answer.value ? answer.value->size() : 0;
    body.reserve(valueSize + 160 + answer.errorMessage.size());
    body += "{\"ClientTransactionID\":" + QByteArray::number(clientId) +
            ",\"ServerTransactionID\":" + QByteArray::number(serverId) +
            ",\"ErrorNumber\":" + QByteArray::number(answer.errorNumber) +
            ",\"ErrorMessage\":" + JsonString(answer.errorMessage);
    if (answer.value) {
        body += ",\"Value\":";
        body += *answer.value;
    }
    body += '}';
    return {.status = 200,
            .contentType = QByteArrayLiteral("application/json; charset=utf-8"),
            .body = std::move(body)};
}

Reply BadRequestReply(const QString& reason) {
    return {.status = 400,
            .contentType = QByteArrayLiteral("text/plain; charset=utf-8"),
            .body = reason.toUtf8()};
}

std::optional<bool> ParseBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0) return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(const QString& text) {
    const QString t = text.trimmed();
    // Read as numbers so that the member, not the parser, says why they are refused.
    if (t.compare(u"nan", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    for (const QString& inf : {QStringLiteral("inf"), QStringLiteral("infinity")}) {
        if (t.compare(inf, Qt::CaseInsensitive) == 0 ||
            t.compare(u'+' + inf, Qt::CaseInsensitive) == 0)
            return std::numeric_limits<double>::infinity();
        if (t.compare(u'-' + inf, Qt::CaseInsensitive) == 0)
            return -std::numeric_limits<double>::infinity();
    }
    static const QLocale c = [] {
        QLocale locale = QLocale::c();
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        return locale;
    }();
    bool ok = false;
    const double value = c.toDouble(t, &ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace alpaca
