#pragma once
// Camera link. Two layers: `Driver`, the five bus calls the program uses, with interchangeable
// backends (a simulated camera controller, the Linux GPIB library loaded at run time); and
// `Channel`, the camera's command channel and the bus error report, written once on top of it.

#include <QtGlobal>

class QThread;

namespace gpib {

// Status word bits and error codes, with their traditional values.
enum StatusBit : int {
    ERR = 0x8000,
    TIMO = 0x4000,
    END = 0x2000,
    SRQI = 0x1000,
    RQS = 0x0800,
    CMPL = 0x0100,
    LOK = 0x0080,
    REM = 0x0040,
    CIC = 0x0020,
    ATN = 0x0010,
    TACS = 0x0008,
    LACS = 0x0004,
    DTAS = 0x0002,
    DCAS = 0x0001,
};

enum ErrorCode : int {
    EDVR = 0,
    ECIC = 1,
    ENOL = 2,
    EADR = 3,
    EARG = 4,
    ESAC = 5,
    EABO = 6,
    ENEB = 7,
    EOIP = 10,
    ECAP = 11,
    EFSO = 12,
    EBUS = 14,
    ESTB = 15,
    ESRQ = 16,
    ETAB = 20,
};

// Timeout setting 13: ten seconds.
constexpr int T10s = 13;

// The status triple after one call, at the driver's own width.
struct Result {
    int ibsta = 0;
    int iberr = 0;
    long ibcnt = 0;
};

// The five bus calls. Every call returns its status triple; a failure sets ERR in ibsta.
class Driver {
public:
    virtual ~Driver() = default;

    // Opens the device at (board, pad, sad) with timeout setting tmo, EOI on the last byte
    // written when eot is 1, end-of-string character eos (0: none). The descriptor goes to ud.
    virtual Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) = 0;

    // Sends the device clear.
    virtual Result ibclr(int ud) = 0;

    // Writes count bytes, the last one with EOI; no terminator is added.
    virtual Result ibwrt(int ud, const char* data, long count) = 0;

    // Reads into buffer from its start, stopping at EOI, at count bytes or at the timeout.
    // Bytes past those received keep what they held; ibcnt is the number received.
    virtual Result ibrd(int ud, char* buffer, long count) = 0;

    // Waits for any of the status bits in mask (the program uses CMPL) or the timeout.
    virtual Result ibwait(int ud, int mask) = 0;

    // Every call comes from `thread` from now on: a driver that keeps Qt objects (a socket)
    // moves them there. Called on the thread that made the driver, before any call from
    // `thread`.
    virtual void HandOverTo(QThread& thread) { Q_UNUSED(thread); }
};

}  // namespace gpib
