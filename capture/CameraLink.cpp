#include "capture/CameraLink.h"

#include "gpib/BusFailure.h"
#include "gpib/OffThreadDriver.h"

namespace capture {

Linked CameraLink::Connect(const LinkSettings& settings) {
    Release();
    const auto fail = [this](LinkFailure::Step step, const QString& message) {
        Release();
        return Linked{.failure = LinkFailure{.step = step, .message = message},
                      .temperatureReply = {},
                      .gainReply = {}};
    };
    // Before the backend: an adapter backend reaches its adapter as it is made, and the bus is
    // another program's until the lock is ours.
    if (gpib::BusLock::NeedsLock(settings.setting)) {
        m_lock = std::make_unique<gpib::BusLock>(settings.setting, settings.lockDirectory);
        if (const core::Outcome refused = m_lock->Take(settings.program))
            return fail(LinkFailure::Step::Lock, refused->message);
    }
    m_backend = settings.makeBackend ? settings.makeBackend(settings.setting)
                                     : gpib::MakeBackend(settings.setting);
    if (!m_backend.problem.isEmpty()) {
        QString problem = m_backend.problem;
        problem.replace(u'\n', u' ');
        return fail(LinkFailure::Step::Backend, problem);
    }
    m_driver = std::move(m_backend.driver);
    if (settings.wrapDriver) m_driver = settings.wrapDriver(std::move(m_driver));
    m_turnLoop = settings.turnLoop;
    m_driver = std::make_unique<gpib::OffThreadDriver>(std::move(m_driver), [this](bool) {
        if (m_turnLoop && m_turnLoop())
            m_clock.WaitForEvents(m_clock.monotonic() + gpib::OffThreadDriver::kRefresh);
    });
    m_capture = std::make_unique<Capture>(*m_driver, m_state, m_quiet, m_quiet, m_lifetime,
                                          m_waiter, m_clock, m_backend.timeScale);
    const camera::Connection connection =
        m_capture->Connect(m_backend.board, m_backend.pad, camera::OnFailure::Stop);
    if (connection.failure)
        return fail(LinkFailure::Step::Camera, gpib::FailureSummary(*connection.failure));
    m_timeScale = m_backend.timeScale;
    return {.failure = std::nullopt,
            .temperatureReply = connection.temperatureReply,
            .gainReply = connection.gainReply};
}

void CameraLink::Release() {
    m_capture.reset();
    m_driver.reset();
    m_backend = {};
    m_lock.reset();
}

}  // namespace capture
