#include "IndiPoller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fitsio.h>
#include <libindi/basedevice.h>
#include <libindi/indipropertyblob.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr long kColumns = 384;
constexpr long kRows = 576;
constexpr auto kLostAfter = std::chrono::seconds(60);

// Why `data` is not a whole FITS image of the camera's frame; nothing when it is one.
std::optional<QString> FitsProblem(const void* data, size_t size, const std::string& format) {
    if (format != ".fits")
        return QStringLiteral("format \"%1\"").arg(QString::fromStdString(format));
    if (size == 0 || size % 2880 != 0)
        return QStringLiteral("%1 bytes, not whole FITS blocks").arg(size);
    fitsfile* file = nullptr;
    int status = 0;
    void* memory = const_cast<void*>(data);
    size_t length = size;
    fits_open_memfile(&file, "image", READONLY, &memory, &length, 0, nullptr, &status);
    int bitpix = 0, axes = 0;
    long shape[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &axes, shape, &status);
    LONGLONG headerStart = 0, dataStart = 0, dataEnd = 0;
    fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status);
    std::vector<short> pixels(size_t(kColumns * kRows));
    int anyNull = 0;
    if (status == 0 && bitpix == SHORT_IMG && axes == 2 && shape[0] == kColumns &&
        shape[1] == kRows)
        fits_read_img(file, TSHORT, 1, LONGLONG(pixels.size()), nullptr, pixels.data(), &anyNull,
                      &status);
    int closing = 0;
    if (file) fits_close_file(file, &closing);
    if (status != 0) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        return QStringLiteral("CFITSIO: %1").arg(QString::fromLatin1(text));
    }
    if (bitpix != SHORT_IMG || axes != 2 || shape[0] != kColumns || shape[1] != kRows)
        return QStringLiteral("BITPIX %1, %2 axes, %3 x %4")
            .arg(bitpix)
            .arg(axes)
            .arg(shape[0])
            .arg(shape[1]);
    // The pixels end the file, padded to a block: nothing missing, nothing after them.
    const LONGLONG padded = (kColumns * kRows * 2 + 2879) / 2880 * 2880;
    if (dataEnd != LONGLONG(size) || dataEnd - dataStart != padded)
        return QStringLiteral("%1 bytes, the data unit from %2 to %3")
            .arg(size)
            .arg(dataStart)
            .arg(dataEnd);
    return std::nullopt;
}

}  // namespace

IndiPoller::~IndiPoller() {
    disconnectServer();
    if (m_requests >= 0) ::close(m_requests);
}

std::optional<QString> IndiPoller::Open(quint16 port, const QString& bus) {
    const auto failed = [&](const char* what) {
        std::lock_guard lock(m_mutex);
        return QString::fromLatin1(what) + QStringLiteral(": ") +
               QString::fromStdString(m_messages);
    };
    const auto defined = [&](const char* property) {
        return WaitUntil([&] { return m_defined.count(property) > 0; }, 20);
    };
    setServer("127.0.0.1", port);
    watchDevice(m_device.c_str());
    if (!connectServer()) return failed("indiserver did not take the connection");
    setBLOBMode(B_ALSO, m_device.c_str(), nullptr);

    if (!defined("CAMERA_BUS")) return failed("no CAMERA_BUS");
    int before = m_busUpdates;
    sendNewText(m_device.c_str(), "CAMERA_BUS", "BACKEND", bus.toUtf8().constData());
    if (!WaitUntil([&] { return m_busUpdates > before; }, 10) || m_busState != IPS_OK)
        return failed("CAMERA_BUS was not taken");

    if (!defined("CONNECTION")) return failed("no CONNECTION");
    before = m_connectionUpdates;
    sendNewSwitch(m_device.c_str(), "CONNECTION", "CONNECT");
    if (!WaitUntil([&] { return m_connectionUpdates > before && m_connectionState != IPS_BUSY; },
                   30) ||
        m_connectionState != IPS_OK)
        return failed("the camera did not connect");
    if (!defined("CCD_EXPOSURE")) return failed("no CCD_EXPOSURE after connecting");

    m_requests = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_requests, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_requests, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return failed("no second connection to indiserver");
    ::fcntl(m_requests, F_SETFL, ::fcntl(m_requests, F_GETFL) | O_NONBLOCK);
    return std::nullopt;
}

bool IndiPoller::WaitUntil(const std::function<bool()>& done, double seconds) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

bool IndiPoller::SendExposure(double seconds) {
    const QByteArray xml = "<newNumberVector device=\"" + QByteArray::fromStdString(m_device) +
                           "\" name=\"CCD_EXPOSURE\"><oneNumber name=\"CCD_EXPOSURE_VALUE\">" +
                           QByteArray::number(seconds) + "</oneNumber></newNumberVector>\n";
    qsizetype sent = 0;
    while (sent < xml.size()) {
        const ssize_t wrote =
            ::send(m_requests, xml.constData() + sent, size_t(xml.size() - sent), MSG_NOSIGNAL);
        if (wrote < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (wrote > 0)
            sent += wrote;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void IndiPoller::DrainRequests() {
    // The server sends this connection nothing it did not ask for; whatever comes is dropped so
    // that the server never holds it back as a slow client.
    char chunk[4096];
    while (::recv(m_requests, chunk, sizeof chunk, 0) > 0) {
    }
}

void IndiPoller::Run(const std::atomic<bool>& stop, double seconds,
                     std::chrono::milliseconds period) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    bool running = false;
    Clock::time_point askedAt;
    int imagesAt = 0, oksAt = 0, alertsAt = 0;
    for (;;) {
        next += period;
        std::this_thread::sleep_until(next);
        DrainRequests();
        {
            std::lock_guard lock(m_mutex);
            ++m_tally.polls;
            ++m_tally.seen[m_exposureState];
            if (running) {
                if (m_exposureAlerts > alertsAt && m_tally.images == imagesAt) {
                    ++m_tally.refused;
                    running = false;
                } else if (m_tally.images > imagesAt && m_exposureOks > oksAt) {
                    running = false;
                } else if (Clock::now() - askedAt > kLostAfter) {
                    ++m_tally.lost;
                    running = false;
                }
            }
            if (running) continue;
            if (stop) return;
            imagesAt = m_tally.images;
            oksAt = m_exposureOks;
            alertsAt = m_exposureAlerts;
            ++m_tally.asked;
        }
        askedAt = Clock::now();
        running = true;
        if (!SendExposure(seconds)) {
            std::lock_guard lock(m_mutex);
            m_tally.firstProblem = m_tally.firstProblem.isEmpty()
                                       ? QStringLiteral("a request could not be sent")
                                       : m_tally.firstProblem;
        }
    }
}

IndiPoller::Tally IndiPoller::tally() const {
    std::lock_guard lock(m_mutex);
    return m_tally;
}

void IndiPoller::Note(INDI::Property property) {
    const std::string name = property.getName();
    const IPState state = property.getState();
    {
        std::lock_guard lock(m_mutex);
        m_defined.insert(name);
        if (name == "CCD_EXPOSURE") {
            m_exposureState = state;
            if (state == IPS_OK) ++m_exposureOks;
            if (state == IPS_ALERT) ++m_exposureAlerts;
        } else if (name == "CAMERA_BUS") {
            m_busState = state;
            ++m_busUpdates;
        } else if (name == "CONNECTION") {
            m_connectionState = state;
            ++m_connectionUpdates;
        }
    }
    m_changed.notify_all();
}

void IndiPoller::CheckImage(INDI::Property property) {
    INDI::PropertyBlob blob(property);
    std::optional<QString> problem = QStringLiteral("an image vector without an element");
    qint64 bytes = 0;
    if (blob.size() > 0) {
        bytes = blob[0].getBlobLen();
        problem = FitsProblem(blob[0].getBlob(), size_t(bytes), blob[0].getFormat());
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_tally.images;
        if (!problem) {
            ++m_tally.whole;
            m_tally.bytes = bytes;
        } else if (m_tally.firstProblem.isEmpty()) {
            m_tally.firstProblem = *problem;
        }
    }
    m_changed.notify_all();
}

void IndiPoller::newProperty(INDI::Property property) {
    Note(property);
}

void IndiPoller::updateProperty(INDI::Property property) {
    if (property.getType() == INDI_BLOB && std::string(property.getName()) == "CCD1") {
        CheckImage(property);
        return;
    }
    Note(property);
}

void IndiPoller::newMessage(INDI::BaseDevice device, int messageID) {
    std::lock_guard lock(m_mutex);
    // The latest messages only: they explain a failed start.
    m_messages += device.messageQueue(size_t(messageID)) + '\n';
    if (m_messages.size() > 4096) m_messages.erase(0, m_messages.size() - 4096);
}

}  // namespace bench
