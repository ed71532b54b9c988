#pragma once
// A Prologix-compatible GPIB adapter with the simulated camera controller behind it, served on
// a loopback TCP port and on a pseudo-terminal.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/Clock.h"
#include "core/Error.h"
#include "gpib/SimDriver.h"

class QTcpServer;

namespace tools {

struct PrologixSimOptions {
    gpib::SimSettings camera;    // camera.absent: the camera is switched off
    int pad = 1;                 // the camera's primary address on the bus
    int answerDelayMs = 0;       // slow adapter: every answer starts this late
    qint64 dropAfterBytes = -1;  // adapter gone: the link closes after this many bytes of a
                                 // camera reply longer than that (-1: never)
    QByteArray version = "Prologix GPIB-ETHERNET version 1.6.6.0 (prologix-sim)";
    std::function<void(const QString&)> log;  // each line the adapter gets, when set
};

// The adapter as its manual describes it, in controller mode: lines end at an unescaped CR or
// LF, ESC takes the next byte as data, lines that start with an unescaped "++" are its own
// commands (addr, auto, clr, eoi, eos, eot_enable, eot_char, mode, read, read_tmo_ms, ver;
// the setting commands without a value answer the value; others are ignored), every other
// line goes to the addressed device with the eos terminator. `++read` passes the device's
// reply on as it comes, with the eot character after a byte that came with EOI when
// eot_enable is on; a reply that stops (or none) ends the read after read_tmo_ms. Commands are
// handled strictly in order. Start-up values: address 0, auto 1, eoi 1, eos 0 (CR LF),
// eot_enable 0, read_tmo_ms 500.
//
// One camera serves every link; only the address `pad` has a listener, and none while the
// camera is off. Its delays and time-outs run on `clock`.
class PrologixSim : public QObject {
    Q_OBJECT
public:
    explicit PrologixSim(PrologixSimOptions options, core::Clock& clock = core::SystemClock(),
                         QObject* parent = nullptr);
    ~PrologixSim() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    core::Outcome listenTcp(quint16 port);
    quint16 tcpPort() const;

    // Opens a pseudo-terminal; its device path is then ptyPath().
    core::Outcome openPty();
    QString ptyPath() const { return m_ptyPath; }

    // Handles what the links have brought (connections, lines) and sends what waits to go,
    // without the event loop, for a program that blocks this same thread on the link. True
    // when anything moved.
    bool Pump();

    // The camera's commands received so far, and its settings (fault knobs included).
    QList<QByteArray> received() const { return m_camera.received(); }
    gpib::SimDriver& camera() { return m_camera; }
    PrologixSimOptions& options() { return m_options; }

    class Session;

private:
    class PtyLink;

    PrologixSimOptions m_options;
    core::Clock& m_clock;
    qint64 m_moved = 0;  // bytes taken in and sent, and connections taken, so far
    gpib::SimDriver m_camera;
    QTcpServer* m_server = nullptr;
    QString m_ptyPath;
    std::unique_ptr<PtyLink> m_pty;
};

}  // namespace tools
