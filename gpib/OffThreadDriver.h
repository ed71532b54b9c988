#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <chrono>
#include <functional>
#include <memory>

#include "gpib/Driver.h"

namespace gpib {

// Runs another driver's calls on a thread of their own, so that a window program stays drawn
// while the bus is slow: a switched-off controller's 10-second time-out, an image read.
//
// To its caller every call is still one blocking call, made and returned in order: the calling
// thread waits for it. While it waits it handles nothing (no input, socket data, timer or
// posted work runs, so no handler can nest inside a bus call), except that every `kRefresh`
// after the first it calls `whileWaiting`, where the window program draws its windows again.
// `fresh` is true the first time in each call. A call that returns within `kRefresh` never
// calls it.
//
// The inner driver and everything it makes live on that thread from construction on (it is
// handed over with Driver::HandOverTo) and are destroyed there. The calling thread must be the
// one that made this object; a call from inside `whileWaiting` is refused with ERR and ECIC.
class OffThreadDriver : public Driver {
public:
    static constexpr std::chrono::milliseconds kRefresh{20};

    OffThreadDriver(std::unique_ptr<Driver> inner, std::function<void(bool fresh)> whileWaiting);
    ~OffThreadDriver() override;
    OffThreadDriver(const OffThreadDriver&) = delete;
    OffThreadDriver& operator=(const OffThreadDriver&) = delete;

    Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override;
    Result ibclr(int ud) override;
    Result ibwrt(int ud, const char* data, long count) override;
    Result ibrd(int ud, char* buffer, long count) override;
    Result ibwait(int ud, int mask) override;

    // The thread the calls run on, for tests.
    const QThread& busThread() const { return m_thread; }

private:
    // The bus thread: runs one job at a time, handed in by Run.
    class BusThread : public QThread {
    public:
        void Post(std::function<void()> job);
        // Waits until the posted job is done or `span` has passed; true when it is done.
        bool WaitDone(std::chrono::milliseconds span);
        void Finish();

    protected:
        void run() override;

    private:
        QMutex m_mutex;
        QWaitCondition m_posted;
        std::function<void()> m_job;
        bool m_finish = false;
        QSemaphore m_done;
    };

    Result Call(const std::function<Result()>& call);

    BusThread m_thread;
    std::unique_ptr<Driver> m_inner;
    std::function<void(bool fresh)> m_whileWaiting;
    bool m_inCall = false;
};

}  // namespace gpib
