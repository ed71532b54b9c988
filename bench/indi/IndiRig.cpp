/*
 * Implements the shared bench helpers and the stamped INDI client. libindi's callbacks turn each
 * definition, update, removal and message into an Event stamped on arrival, append it under the
 * mutex and wake any waiter. The measuring thread takes a Mark, then WaitFor or WaitState scans
 * forward from that index, so each wait sees only later events and moves the caller's index past
 * the match. The Set methods first wait for the property's definition. RequestExposure writes raw
 * XML on the second socket that Open connects, so Open must come first.
 */
#include "IndiRig.h"

#include <libindi/basedevice.h>
#include <libindi/indipropertyblob.h>

#include <algorithm>

namespace bench {

double Milliseconds(Stamp from, Stamp to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Stamp FromNanoseconds(qint64 nanoseconds) {
    return Stamp(
        std::chrono::duration_cast<Stamp::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// An empty list gives 0; an even count averages the two middle values, e.g. {4, 1, 3, 2} sorts to
// 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// An empty list gives 0 instead of dereferencing the end iterator.
double Maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

bool Client::Open(quint16 port, const std::string& device) {
    m_device = device;
    setServer("127.0.0.1", port);
    watchDevice(device.c_str());
    if (!connectServer()) return false;
    // BLOB mode is set only after the connection succeeds; B_ALSO delivers BLOBs alongside the
    // device's other properties.
    setBLOBMode(B_ALSO, device.c_str(), nullptr);
    m_requests.connectToHost(QStringLiteral("127.0.0.1"), port);
    m_requests.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // True only if both connections came up; a failed second connection leaves the libindi
    // connection open.
    return m_requests.waitForConnected(5000);
}

Client::~Client() {
    disconnectServer();
}

size_t Client::Mark() {
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

std::optional<Event> Client::WaitFor(size_t& from, const std::function<bool(const Event&)>& match,
                                     double seconds) {
    // The deadline is fixed once, so events that do not match and spurious wake-ups never lengthen
    // the total wait.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<Stamp::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(m_mutex);
    for (;;) {
        for (; from < m_events.size(); ++from)
            if (match(m_events[from])) return m_events[from++];
        // After a timeout, any events that arrived meanwhile are scanned once more before giving
        // up.
        if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout &&
            from == m_events.size())
            return std::nullopt;
    }
}

std::optional<Event> Client::WaitState(size_t& from, const std::string& property,
                                       std::vector<IPState> states, double seconds) {
    return WaitFor(
        from,
        [&](const Event& event) {
            return event.kind == Event::Kind::Update && event.property == property &&
                   std::find(states.begin(), states.end(), event.state) != states.end();
        },
        seconds);
}

std::string Client::Messages(size_t from) {
    std::lock_guard lock(m_mutex);
    std::string text;
    for (size_t i = from; i < m_events.size(); ++i)
        if (m_events[i].kind == Event::Kind::Message) text += m_events[i].text + '\n';
    return text;
}

bool Client::Defined(const char* property) {
    size_t from = 0;
    // Scans from the first event, so a definition received at any time since Open counts; waits up
    // to 10 s.
    return WaitFor(
               from,
               [&](const Event& event) {
                   return event.kind == Event::Kind::Define && event.property == property;
               },
               10)
        .has_value();
}

bool Client::SetNumbers(const char* property,
                        const std::vector<std::pair<const char*, double>>& values) {
    if (!Defined(property)) return false;
    INDI::PropertyNumber vector = getDevice(m_device.c_str()).getNumber(property);
    for (const auto& [name, value] : values) {
        INDI::WidgetView<INumber>* element = vector.findWidgetByName(name);
        // An unknown element returns false without sending anything, though earlier elements may
        // already hold their new values.
        if (!element) return false;
        element->setValue(value);
    }
    sendNewNumber(vector);
    return true;
}

bool Client::SetSwitch(const char* property, const char* element) {
    if (!Defined(property)) return false;
    sendNewSwitch(m_device.c_str(), property, element);
    return true;
}

bool Client::SetText(const char* property, const char* element, const char* text) {
    if (!Defined(property)) return false;
    sendNewText(m_device.c_str(), property, element, text);
    return true;
}

Stamp Client::RequestExposure(double seconds) {
    const QByteArray xml = "<newNumberVector device=\"" + QByteArray::fromStdString(m_device) +
                           "\" name=\"CCD_EXPOSURE\"><oneNumber name=\"CCD_EXPOSURE_VALUE\">" +
                           QByteArray::number(seconds) + "</oneNumber></newNumberVector>\n";
    // The stamp is taken before the write, so the measured delay includes the write itself.
    const Stamp sent = std::chrono::steady_clock::now();
    m_requests.write(xml);
    m_requests.waitForBytesWritten(5000);
    return sent;
}

void Client::Add(Event event) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    // Notified after the lock is released, so woken waiters do not block straight away on the
    // mutex.
    m_arrived.notify_all();
}

namespace {
Event Stamped(Event::Kind kind, const char* device, const char* property = "") {
    Event event;
    event.kind = kind;
    event.at = std::chrono::steady_clock::now();
    // Null names from libindi become empty strings.
    event.device = device ? device : "";
    event.property = property ? property : "";
    return event;
}
}  // namespace

void Client::newProperty(INDI::Property property) {
    Event event = Stamped(Event::Kind::Define, property.getDeviceName(), property.getName());
    event.state = property.getState();
    Add(std::move(event));
}

void Client::updateProperty(INDI::Property property) {
    Event event = Stamped(Event::Kind::Update, property.getDeviceName(), property.getName());
    event.state = property.getState();
    if (property.getType() == INDI_BLOB) {
        INDI::PropertyBlob blob(property);
        // Only the first element's length is kept; blobBytes stays -1 for other types and for an
        // empty BLOB vector.
        if (blob.size() > 0) event.blobBytes = blob[0].getBlobLen();
    }
    Add(std::move(event));
}

void Client::removeProperty(INDI::Property property) {
    Add(Stamped(Event::Kind::Gone, property.getDeviceName(), property.getName()));
}

void Client::newMessage(INDI::BaseDevice device, int messageID) {
    Event event = Stamped(Event::Kind::Message, device.getDeviceName());
    event.text = device.messageQueue(size_t(messageID));
    Add(std::move(event));
}

}  // namespace bench
