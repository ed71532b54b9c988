#pragma once
// Pieces shared by the INDI measuring programs: a libindi client that stamps everything it
// receives (the server is the driver test's IndiServer).

#include <libindi/baseclient.h>

#include <QTcpSocket>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Stamp = std::chrono::steady_clock::time_point;  // CLOCK_MONOTONIC on Linux

// Milliseconds of CLOCK_MONOTONIC between two stamps.
double Milliseconds(Stamp from, Stamp to);
// A stamp from nanoseconds of CLOCK_MONOTONIC, as another process wrote them.
Stamp FromNanoseconds(qint64 nanoseconds);

double Median(std::vector<double> values);
double Maximum(const std::vector<double>& values);

// What the client received, stamped on arrival (after libindi has parsed it and, for a BLOB,
// decoded it).
struct Event {
    enum class Kind { Define, Update, Message, Gone };
    Kind kind = Kind::Update;
    Stamp at;
    std::string device;
    std::string property;  // empty for a message
    IPState state = IPS_IDLE;
    int blobBytes = -1;  // the first BLOB element's length, for a BLOB
    std::string text;    // a message's text
};

// A client on libindi's BaseClient. Its callbacks run on libindi's listening thread and only
// append events; the measuring thread waits for them.
class Client final : public INDI::BaseClient {
public:
    // Connects to 127.0.0.1:port and asks for every property and for BLOBs of `device`.
    bool Open(quint16 port, const std::string& device);
    ~Client() override;

    // The number of events so far: WaitFor looks only at later ones.
    size_t Mark();
    // The first event at or after `from` that `match` accepts; `from` moves past it. Empty if
    // none came within `seconds`.
    std::optional<Event> WaitFor(size_t& from, const std::function<bool(const Event&)>& match,
                                 double seconds);
    // Waits for the property's next update from `from` in one of the given states.
    std::optional<Event> WaitState(size_t& from, const std::string& property,
                                   std::vector<IPState> states, double seconds);
    // The messages at or after `from`, one a line.
    std::string Messages(size_t from);

    // Sends one vector with the given elements, once its definition has arrived.
    bool SetNumbers(const char* property,
                    const std::vector<std::pair<const char*, double>>& values);
    bool SetSwitch(const char* property, const char* element);
    bool SetText(const char* property, const char* element, const char* text);
    // Asks for an exposure in one write on a second connection without Nagle's delay (libindi
    // writes a request in pieces, which can hold it back by a delayed acknowledgement, some
    // 40 ms); returns the time of the write.
    Stamp RequestExposure(double seconds);

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageID) override;

private:
    void Add(Event event);
    bool Defined(const char* property);

    std::string m_device;
    QTcpSocket m_requests;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Event> m_events;
};

}  // namespace bench
