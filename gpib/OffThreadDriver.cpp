/*
 * Hands each driver call to a dedicated bus thread through a one-job mailbox and waits for it in
 * kRefresh slices. Post stores the job under the mutex and wakes run, which executes it and
 * releases m_done; WaitDone takes that release with a timeout. The destructor posts the inner
 * driver's destruction as a last job and waits for it. Finish then stops the loop and joins the
 * thread.
 */
#include "gpib/OffThreadDriver.h"

#include <QMutexLocker>

namespace gpib {

void OffThreadDriver::BusThread::Post(std::function<void()> job) {
    QMutexLocker lock(&m_mutex);
    // A job not yet taken would be replaced. Call and the destructor each wait for the job to be
    // done before anything new is posted, so at most one job is outstanding.
    m_job = std::move(job);
    m_posted.wakeOne();
}

bool OffThreadDriver::BusThread::WaitDone(std::chrono::milliseconds span) {
    return m_done.tryAcquire(1, int(span.count()));
}

void OffThreadDriver::BusThread::Finish() {
    {
        QMutexLocker lock(&m_mutex);
        m_finish = true;
        m_posted.wakeOne();
    }
    wait();
}

void OffThreadDriver::BusThread::run() {
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_job && !m_finish) m_posted.wait(&m_mutex);
            // With no job here, finish was requested. A job posted before Finish is still run
            // first, and the wait loop above also absorbs spurious wake-ups.
            if (!m_job) return;
            job = std::move(m_job);
            // A moved-from std::function is not guaranteed to be empty, so it is cleared for the
            // wait above.
            m_job = nullptr;
        }
        job();
        // Released only after the job returns, so WaitDone is true only once the job's result has
        // been written.
        m_done.release();
    }
}

OffThreadDriver::OffThreadDriver(std::unique_ptr<Driver> inner,
                                 std::function<void(bool fresh)> whileWaiting)
    : m_inner(std::move(inner)), m_whileWaiting(std::move(whileWaiting)) {
    m_thread.setObjectName(QStringLiteral("bus"));
    m_thread.start();
    // The thread must be running before the inner driver's objects are moved onto it.
    m_inner->HandOverTo(m_thread);
}

OffThreadDriver::~OffThreadDriver() {
    // The driver's sockets belong to the bus thread and are closed there.
    m_thread.Post([this] { m_inner.reset(); });
    // Waits with no refresh callback and no limit, because the inner driver must be destroyed
    // before the thread is told to finish.
    while (!m_thread.WaitDone(std::chrono::hours(1))) {
    }
    m_thread.Finish();
}

Result OffThreadDriver::Call(const std::function<Result()>& call) {
    // The bus thread makes one call at a time; a second one could only come from a window
    // drawn meanwhile, which must not reach the bus.
    if (m_inCall) return {ERR, ECIC, 0};
    // Cleared only after the wait below, so a call made from inside whileWaiting sees it set and
    // is refused.
    m_inCall = true;
    Result result;
    // The job captures `result` and `call` by reference. They stay valid because this function
    // does not return before the job is done.
    m_thread.Post([&] { result = call(); });
    // Example: a call that takes 50 ms times out at 20 ms and calls whileWaiting(true), times out
    // at 40 ms and calls whileWaiting(false), and ends the loop at 50 ms.
    for (bool fresh = true; !m_thread.WaitDone(kRefresh); fresh = false)
        if (m_whileWaiting) m_whileWaiting(fresh);
    m_inCall = false;
    return result;
}

Result OffThreadDriver::ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) {
    return Call([&] { return m_inner->ibdev(board, pad, sad, tmo, eot, eos, ud); });
}

Result OffThreadDriver::ibclr(int ud) {
    return Call([&] { return m_inner->ibclr(ud); });
}

Result OffThreadDriver::ibwrt(int ud, const char* data, long count) {
    return Call([&] { return m_inner->ibwrt(ud, data, count); });
}

Result OffThreadDriver::ibrd(int ud, char* buffer, long count) {
    return Call([&] { return m_inner->ibrd(ud, buffer, count); });
}

Result OffThreadDriver::ibwait(int ud, int mask) {
    return Call([&] { return m_inner->ibwait(ud, mask); });
}

}  // namespace gpib
