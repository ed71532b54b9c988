#pragma once

#include <QObject>
#include <QTest>
#include <chrono>
#include <tuple>
#include <type_traits>
#include <vector>

// Records a signal that other threads emit, received in the thread that made the spy.
// QSignalSpy connects directly, so each emitting thread appends to its list while the test's
// thread reads it (and two workers append at once): a data race that corrupts the heap one run
// in a few dozen. This one takes the signal through a queued connection, so its list is only
// ever touched by the test's thread. The sender's argument types must be known to the meta
// type system, as for any queued connection.
template <typename Sender, typename... Args>
class QueuedSpy : public QObject {
public:
    using Call = std::tuple<std::decay_t<Args>...>;

    QueuedSpy(const Sender* sender, void (Sender::*signal)(Args...)) {
        QObject::connect(
            sender, signal, this,
            [this](Args... args) { m_calls.emplace_back(std::decay_t<Args>(args)...); },
            Qt::QueuedConnection);
    }

    // Waits, running the event loop, until a call arrives that had not when this was called;
    // false if none came within `timeout`.
    bool wait(std::chrono::milliseconds timeout) {
        const std::size_t before = m_calls.size();
        return QTest::qWaitFor([&] { return m_calls.size() > before; }, int(timeout.count()));
    }

    const std::vector<Call>& calls() const { return m_calls; }

private:
    std::vector<Call> m_calls;
};
