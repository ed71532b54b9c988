#include "gpib/SimDriver.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace gpib {

SimDriver::SimDriver(SimSettings settings, core::Clock& clock)
    : m_settings(settings), m_clock(clock), m_image(settings.seed), m_random(settings.seed) {}

Result SimDriver::ibdev(int, int, int, int, int, int, int& ud) {
    ud = kDescriptor;
    return {CMPL, 0, 0};
}

Result SimDriver::ibclr(int) {
    if (m_settings.absent) return {ERR, ENOL, 0};
    m_replies.clear();
    return {CMPL, 0, 0};
}

Result SimDriver::ibwrt(int, const char* data, long count) {
    if (m_settings.absent) return {ERR, ENOL, 0};
    const QByteArray command(data, qsizetype(count));
    if (m_received.size() == kReceivedKept) m_received.removeFirst();
    m_received.append(command);
    Execute(command);
    return {CMPL, 0, count};
}

Result SimDriver::ibrd(int, char* buffer, long count) {
    if (m_settings.absent) return TimedOut(0);
    if (m_settings.replyDelaySeconds >= m_settings.timeoutSeconds) return TimedOut(0);
    Block(m_settings.replyDelaySeconds);
    if (m_replies.empty()) return TimedOut(0);

    Reply& reply = m_replies.front();
    const qsizetype moved = std::min<qsizetype>(qsizetype(count), reply.bytes.size() - reply.sent);
    if (moved > 0) std::memcpy(buffer, reply.bytes.constData() + reply.sent, size_t(moved));
    reply.sent += moved;
    if (reply.sent < reply.bytes.size()) return {CMPL, 0, long(moved)};

    const bool eoi = reply.eoi;
    m_replies.pop_front();
    if (!eoi && moved < count) return TimedOut(long(moved));
    return {eoi ? CMPL | END : CMPL, 0, long(moved)};
}

Result SimDriver::TakeReply(QByteArray& bytes) {
    bytes.clear();
    if (m_settings.absent) return TimedOut(0);
    if (m_settings.replyDelaySeconds >= m_settings.timeoutSeconds) return TimedOut(0);
    Block(m_settings.replyDelaySeconds);
    if (m_replies.empty()) return TimedOut(0);

    const Reply reply = std::move(m_replies.front());
    m_replies.pop_front();
    bytes = reply.bytes.mid(reply.sent);
    if (!reply.eoi) return TimedOut(long(bytes.size()));
    return {CMPL | END, 0, long(bytes.size())};
}

Result SimDriver::ibwait(int, int) {
    if (m_settings.absent) return TimedOut(0);
    return {CMPL, 0, 0};
}

void SimDriver::Execute(const QByteArray& command) {
    const QByteArray code = command.left(2);
    if (code == "!A") {
        bool ok = false;
        const double tenths = command.mid(2).trimmed().toDouble(&ok);
        if (ok && tenths >= 0) m_exposureTenths = tenths;
    } else if (code == "@T") {
        // The cooler holds the chip within a few tenths of a degree.
        const double offset = 0.1 * double(int(m_random.Next() % 5) - 2);
        m_replies.push_back({QString::number(m_settings.temperature + offset, 'f', 1).toLatin1()});
    } else if (code == "@B") {
        m_replies.push_back({m_settings.gainReply != 0 ? QByteArray("1") : QByteArray("0")});
    } else if (code == ":C") {
        Expose(FrameKind::Bias);
    } else if (code == ":B") {
        Expose(FrameKind::Dark);
    } else if (code == ":A" || code == ":D") {
        Expose(FrameKind::Light);
    } else if (code == ":J") {
        QueueImage();
    }
}

void SimDriver::Expose(FrameKind kind) {
    m_frameKind = kind;
    m_frameSeconds = kind == FrameKind::Bias ? 0 : m_exposureTenths / 10;
    ++m_frameNumber;
    // Made now, as the controller holds its image once the exposure is over: the read sends it
    // at once, as the real one does, instead of spending the making on the bus.
    m_frame = m_image.Make(m_frameKind, m_frameSeconds, m_frameNumber);
}

void SimDriver::QueueImage() {
    if (m_frame.isEmpty()) m_frame = m_image.Make(m_frameKind, m_frameSeconds, m_frameNumber);
    QByteArray image = m_frame;
    const bool cut = m_settings.shortImageBytes >= 0 || m_settings.imageTimesOut;
    if (cut) image.truncate(std::clamp<qsizetype>(m_settings.shortImageBytes, 0, image.size()));
    if (image.isEmpty() && m_settings.imageTimesOut) return;
    m_replies.push_back({image, 0, !m_settings.imageTimesOut});
}

Result SimDriver::TimedOut(long received) const {
    Block(m_settings.timeoutSeconds);
    return {ERR | TIMO, EABO, received};
}

void SimDriver::Block(double seconds) const {
    // The real driver blocks the calling thread the same way.
    if (!(seconds > 0)) return;
    m_clock.BlockUntil(m_clock.monotonic() + core::SecondsSpan(seconds));
}

}  // namespace gpib
