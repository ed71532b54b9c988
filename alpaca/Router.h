#pragma once

#include <QString>

#include "alpaca/CameraDevice.h"
#include "alpaca/Http.h"
#include "alpaca/Protocol.h"

namespace alpaca {

// What the management API says of this server.
struct ServerFacts {
    QString uniqueId;  // the device's UniqueID, made once by the program and kept
    QString serverName = QStringLiteral("Tessaly Alpaca camera server");
    QString manufacturer = QStringLiteral("Tessaly");
    QString version = QStringLiteral(TESSALY_VERSION);
    QString location;
};

// The device's paths: the management API, the setup pages and the camera's members at
// /api/v1/camera/0/<member>. Anything else (an unknown path or member, a member in the wrong
// case, another device type or number, the wrong method, a missing or unreadable parameter) is
// HTTP 400 with its reason in plain text. The only state kept here is the transaction count;
// everything else is the device's. Safe to call from several threads at once.
class Router {
public:
    Router(CameraDevice& device, ServerFacts facts) : m_device(device), m_facts(std::move(facts)) {}

    Reply Route(const Request& request);

private:
    Reply Member(const Request& request, const QByteArray& member);
    Reply ImageArray(const Request& request, const Params& params);

    CameraDevice& m_device;
    const ServerFacts m_facts;
    Transactions m_transactions;
};

// The setup page: the bus backend, the connection, the chip temperature and the last frame, in
// the night colours; every text in it escaped. It changes nothing.
QByteArray SetupPage(const DeviceView& view, const ServerFacts& facts);

}  // namespace alpaca
