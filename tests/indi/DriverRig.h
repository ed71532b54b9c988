#pragma once
// The rig of the driver's test: the XML of client requests, indiserver with the driver and the
// simulated camera, and a client with the requests every trial makes.

#include <QFile>
#include <QList>
#include <QPair>

#include "IndiServer.h"
#include "IndiWire.h"

inline const QByteArray kDevice = "Star 1 CCD";

inline QByteArray SetNumber(const char* property, const char* element, const QByteArray& value) {
    return "<newNumberVector device=\"" + kDevice + "\" name=\"" + property +
           "\"><oneNumber name=\"" + element + "\">" + value + "</oneNumber></newNumberVector>";
}

inline QByteArray SetNumbers(const char* property,
                             const QList<QPair<QByteArray, QByteArray>>& values) {
    QByteArray xml = "<newNumberVector device=\"" + kDevice + "\" name=\"" + property + "\">";
    for (const auto& [name, value] : values)
        xml += "<oneNumber name=\"" + name + "\">" + value + "</oneNumber>";
    return xml + "</newNumberVector>";
}

inline QByteArray SetSwitch(const char* property, const char* element) {
    return "<newSwitchVector device=\"" + kDevice + "\" name=\"" + property +
           "\"><oneSwitch name=\"" + element + "\">On</oneSwitch></newSwitchVector>";
}

inline QByteArray SetText(const char* property,
                          const QList<QPair<QByteArray, QByteArray>>& values) {
    QByteArray xml = "<newTextVector device=\"" + kDevice + "\" name=\"" + property + "\">";
    for (const auto& [name, value] : values)
        xml += "<oneText name=\"" + name + "\">" + value + "</oneText>";
    return xml + "</newTextVector>";
}

// One indiserver with the driver; the simulated camera's commands go to a log in its home.
struct Server : IndiServer {
    Server() : IndiServer(QStringLiteral(INDI_DRIVER)) {}

    QString commandLog;

    bool Start(const QStringList& extraEnvironment = {}) {
        commandLog = home() + QStringLiteral("/commands.txt");
        return IndiServer::Start(QStringList{QStringLiteral("TESSALY_COMMAND_LOG=") + commandLog} +
                                 extraEnvironment);
    }

    // The commands the camera received, in order, without their time stamps.
    QStringList Commands() const {
        QFile file(commandLog);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList commands;
        for (const QString& line :
             QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            commands << line.section(u'\t', 0, 0);
        return commands;
    }
};

inline QByteArray LastBlob(const QByteArray& received) {
    const qsizetype open = received.lastIndexOf("<oneBLOB");
    if (open < 0) return {};
    const qsizetype start = received.indexOf('>', open) + 1;
    const qsizetype end = received.indexOf("</oneBLOB>", start);
    return QByteArray::fromBase64(received.mid(start, end - start).simplified().replace(' ', ""));
}

// A client of the driver with the requests the tests repeat.
class DriverClient : public IndiWire {
public:
    // Sends `xml` and waits for the property's answer.
    QString Request(const QByteArray& xml, const QString& property, int seconds = 20) {
        Mark();
        Send(xml);
        return WaitState(property, seconds);
    }

    // One exposure to its end: the state it ended in (Ok once the image is sent).
    QString Expose(const QByteArray& seconds) {
        Mark();
        Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", seconds));
        const QString first = WaitState(QStringLiteral("CCD_EXPOSURE"));
        if (first != QLatin1String("Busy")) return first;
        return WaitFor(
                   QStringLiteral(
                       "<setNumberVector[^>]*name=\"CCD_EXPOSURE\"[^>]*state=\"(Ok|Alert|Idle)\""))
            .captured(1);
    }

    // Sets the bus and connects: the connection's state, or "bus refused".
    QString Connect(const QByteArray& bus) {
        if (Request(SetText("CAMERA_BUS", {{"BACKEND", bus}}), QStringLiteral("CAMERA_BUS")) !=
            QLatin1String("Ok"))
            return QStringLiteral("bus refused");
        return Request(SetSwitch("CONNECTION", "CONNECT"), QStringLiteral("CONNECTION"));
    }
};
