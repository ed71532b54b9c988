#include "gpib/Channel.h"

namespace gpib {

void StoreStatus(core::ProgramState& state, const Result& result) {
    state.ibsta = qint16(quint16(result.ibsta & 0xFFFF));
    state.iberr = qint16(quint16(result.iberr & 0xFFFF));
    state.ibcnt = qint16(quint16(result.ibcnt & 0xFFFF));
}

Channel::Channel(Driver& driver, core::ProgramState& state, StatusView& view, FailureSink& failures,
                 const core::Lifetime& lifetime)
    : m_driver(driver), m_state(state), m_view(view), m_failures(failures), m_lifetime(lifetime) {}

CallEnd Channel::Store(const Result& result) {
    StoreStatus(m_state, result);
    return m_state.ibsta < 0 ? CallEnd::Failed : CallEnd::Done;
}

CallEnd Channel::OpenDevice(int board, int pad) {
    if (m_lifetime.closing()) return CallEnd::Closing;
    int ud = 0;
    const CallEnd end = Store(m_driver.ibdev(board, pad, 0, T10s, 1, 0, ud));
    m_state.CameraDevice = qint16(ud);
    if (end == CallEnd::Failed) ShowGPIBError(QStringLiteral("Error opening device."));
    return end;
}

CallEnd Channel::ClearDevice() {
    if (m_lifetime.closing()) return CallEnd::Closing;
    const CallEnd end = Store(m_driver.ibclr(m_state.CameraDevice));
    if (end == CallEnd::Failed) ShowGPIBError(QStringLiteral("Error clearing device."));
    return end;
}

CallEnd Channel::WriteGPIB(const QByteArray& wrtbuf) {
    if (m_lifetime.closing()) return CallEnd::Closing;
    const CallEnd end =
        Store(m_driver.ibwrt(m_state.CameraDevice, wrtbuf.constData(), wrtbuf.size()));
    if (end == CallEnd::Failed) ShowGPIBError(QStringLiteral("Error writing to device."));
    ShowStatus();
    return end;
}

QString Channel::ReadGPIB() {
    QByteArray rdbuf(kReplyLength, ' ');
    if (m_lifetime.closing()) return QString::fromLatin1(rdbuf);
    if (Store(m_driver.ibrd(m_state.CameraDevice, rdbuf.data(), rdbuf.size())) == CallEnd::Failed)
        ShowGPIBError(QStringLiteral("Error reading from device."));
    ShowStatus();
    return QString::fromLatin1(rdbuf);
}

CallEnd Channel::WaitComplete() {
    if (m_lifetime.closing()) return CallEnd::Closing;
    return Store(m_driver.ibwait(m_state.CameraDevice, CMPL));
}

CallEnd Channel::ReadRaw(QByteArray& buffer, qint64& received) {
    received = 0;
    if (m_lifetime.closing()) return CallEnd::Closing;
    const Result result = m_driver.ibrd(m_state.CameraDevice, buffer.data(), buffer.size());
    received = qint64(result.ibcnt);
    return Store(result);
}

void Channel::ShowGPIBError(const QString& prompt) {
    if (m_lifetime.closing()) return;
    const BusFailure failure{
        .prompt = prompt, .ibsta = m_state.ibsta, .iberr = m_state.iberr, .ibcnt = m_state.ibcnt};
    if (!m_firstFailure) m_firstFailure = failure;
    m_failures.BusFailed(failure);
}

void Channel::ShowStatus() {
    if (m_lifetime.closing()) return;
    m_view.setGpibStatus(QStringLiteral("GPIB Status: ") + QString::number(m_state.ibsta));
}

}  // namespace gpib
