#pragma once
// A capture program's load on the INDI driver, through indiserver on 127.0.0.1 and libindi's
// client library: it reads the exposure's state as the client sees it every poll period, and
// takes one short light after another, each image received as a BLOB and read back with
// CFITSIO. INDI pushes state to its clients, so a poll reads the client's copy, kept up to date
// by the driver's messages (libindi's listening thread); it puts no request on the wire.

#include <libindi/baseclient.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace bench {

class IndiPoller final : public INDI::BaseClient {
public:
    struct Tally {
        int polls = 0;
        std::map<IPState, int> seen;  // polls by the CCD_EXPOSURE state they read
        int asked = 0;                // exposures requested
        int refused = 0;              // answered Alert and no image
        int lost = 0;                 // neither within a minute
        int images = 0;               // BLOBs of the image vector received
        int whole = 0;                // of them, a whole 384 x 576 16-bit FITS image
        qint64 bytes = 0;             // the length of the last whole one
        QString firstProblem;         // why the first other one was not whole
    };

    explicit IndiPoller(std::string device) : m_device(std::move(device)) {}
    ~IndiPoller() override;

    // Connects to 127.0.0.1:port, sets CAMERA_BUS to `bus` and connects the camera. Nothing on
    // success, else what went wrong with the driver's messages.
    std::optional<QString> Open(quint16 port, const QString& bus);

    // Polls every `period` and keeps one exposure of `seconds` running, until `stop` is set;
    // then lets the exposure in progress end (or a minute pass) and returns.
    void Run(const std::atomic<bool>& stop, double seconds, std::chrono::milliseconds period);

    Tally tally() const;

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageID) override;

private:
    bool WaitUntil(const std::function<bool()>& done, double seconds);
    void Note(INDI::Property property);
    void CheckImage(INDI::Property property);
    bool SendExposure(double seconds);
    void DrainRequests();

    const std::string m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_defined;
    IPState m_exposureState = IPS_IDLE;
    int m_exposureOks = 0;
    int m_exposureAlerts = 0;
    IPState m_busState = IPS_IDLE;
    int m_busUpdates = 0;
    IPState m_connectionState = IPS_IDLE;
    int m_connectionUpdates = 0;
    std::string m_messages;
    Tally m_tally;
    int m_requests = -1;  // a second connection for the requests, never read by libindi
};

}  // namespace bench
