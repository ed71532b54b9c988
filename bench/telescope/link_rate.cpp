// Measures the telescope link under load, wired to the image store as the main window wires it
// (every target runs the file-name search on a real disk). A telescope computer on 127.0.0.1,
// in a thread of its own, plays three patterns:
//   stream  N messages a second for S seconds, cycling three targets (goal: 10,000 a second
//           taken with the event loop never blocked over 50 ms);
//   flood   5 MB of random bytes as fast as the link reads them, then, once all is read and
//           the line has been quiet 200 ms, one good message (goal: it takes effect within a
//           second, memory stays bounded);
//   bytes   one message a byte at a time, 5 ms apart, so its 42 bytes come within the
//           250 ms join window (goal: taken whole).
// For each it reports what the link took, the longest the event loop was blocked (a 5 ms timer
// running late), the longest a posted event (as a click is) waited, the most bytes the framer
// held and the process's peak memory.
// Usage: bench_link_rate [messages a second, default 10000] [seconds, default 10]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "StoreRig.h"
#include "telescope/PositionMessage.h"
#include "telescope/TelescopeLink.h"

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kTargets[] = {
    telescope::BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00"),
    telescope::BuildPositionMessage("Betelgeuse", "05 55 10.3", "+07 24 25.43"),
    telescope::BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28"),
};

bool SendAll(int fd, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t sent =
            ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += sent;
    }
    return true;
}

// A listening socket on 127.0.0.1 and an ephemeral port, for the telescope computer's thread.
struct Listener {
    int fd = -1;
    quint16 port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen on loopback");
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

long PeakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What the program's side saw while one pattern played.
struct Watch {
    double worstBlockMs = 0;  // the 5 ms timer's worst lateness
    double worstPostMs = 0;   // the longest an event posted from another thread waited
    qsizetype mostHeld = 0;
};

// Runs the program's event loop until `done` says so, watching how it keeps up.
Watch Run(telescope::TelescopeLink& link, const std::function<bool()>& done) {
    Watch watch;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    Clock::time_point lastTick = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - lastTick).count() - 5.0;
        watch.worstBlockMs = std::max(watch.worstBlockMs, late);
        lastTick = now;
        watch.mostHeld = std::max(watch.mostHeld, link.heldBytes());
    });
    // Another thread posts an event every 10 ms, as the window system delivers a click.
    QObject receiver;
    std::atomic<bool> running{true};
    std::thread poster([&] {
        while (running) {
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                &receiver,
                [&watch, posted] {
                    const double waited =
                        std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                    watch.worstPostMs = std::max(watch.worstPostMs, waited);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    tick.start();
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    running = false;
    poster.join();
    QCoreApplication::removePostedEvents(&receiver);
    return watch;
}

void Report(const Watch& watch) {
    std::printf(
        "  an event from another thread (as a click) waited at most %.1f ms (goal: the loop "
        "never blocked over 50 ms); a 5 ms timer ran late by at most %.1f ms\n"
        "  framer held at most %lld bytes; process peak memory %ld kB\n",
        watch.worstPostMs, watch.worstBlockMs, qint64(watch.mostHeld), PeakMemoryKb());
}

struct Program {
    StoreRig rig;
    Listener listener;
    std::unique_ptr<telescope::TelescopeLink> link;
    int peerFd = -1;

    Program() {
        rig.StartUp();
        link = std::make_unique<telescope::TelescopeLink>(rig.state, rig.view, listener.port,
                                                          [this] { rig.store.NextFreeFileName(); });
        link->ConnectTelescope();
        peerFd = ::accept(listener.fd, nullptr, nullptr);
        while (link->socketState() != QAbstractSocket::ConnectedState)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ~Program() { ::close(peerFd); }
};

void Stream(double rate, double seconds) {
    Program program;
    std::atomic<qint64> sent{0};
    std::atomic<bool> finished{false};
    std::thread peer([&] {
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        qint64 next = 0;
        while (Clock::now() < end) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due = qint64(std::floor(elapsed * rate));
            QByteArray batch;
            for (; next < due; ++next) batch += kTargets[next % 3];
            if (!batch.isEmpty() && !SendAll(program.peerFd, batch)) break;
            sent = next;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        finished = true;
    });
    QElapsedTimer wall;
    wall.start();
    const Watch watch = Run(*program.link, [&] {
        return finished && program.link->bytesRead() == sent * telescope::kMessageLength;
    });
    peer.join();
    const double took = double(wall.nsecsElapsed()) / 1e9;
    const QString last = program.rig.view.ObjectName.trimmed();
    std::printf(
        "stream: %lld messages sent at %.0f a second for %.0f s\n"
        "  link took %lld messages in %.2f s: %.0f a second (goal >= 10000), %d "
        "targets applied, last \"%s\" (sent \"%s\")\n",
        qint64(sent), rate, seconds, program.link->messagesTaken(), took,
        double(program.link->messagesTaken()) / took, program.rig.view.beeps, qPrintable(last),
        qPrintable(QString::fromLatin1(kTargets[(sent - 1) % 3].first(20)).trimmed()));
    Report(watch);
}

void Flood() {
    Program program;
    constexpr qint64 kFloodBytes = 5 * 1024 * 1024;
    std::atomic<bool> floodSent{false};
    std::atomic<bool> goodSent{false};
    std::atomic<bool> mayFinish{false};
    Clock::time_point goodAt;
    std::thread peer([&] {
        QRandomGenerator random(5);
        for (qint64 at = 0; at < kFloodBytes; at += 64 * 1024) {
            QByteArray chunk(64 * 1024, '\0');
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            if (!SendAll(program.peerFd, chunk)) return;
        }
        floodSent = true;
        while (!mayFinish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        goodAt = Clock::now();
        SendAll(program.peerFd, kTargets[2]);
        goodSent = true;
    });
    Clock::time_point quietSince{};
    const Watch flood = Run(*program.link, [&] {
        // All of the flood read and its rest taken; then 200 ms of quiet before the message.
        if (!floodSent || program.link->bytesRead() < kFloodBytes || program.link->heldBytes() > 0)
            return false;
        if (quietSince == Clock::time_point{}) quietSince = Clock::now();
        return Clock::now() - quietSince > std::chrono::milliseconds(200);
    });
    const int beepsBefore = program.rig.view.beeps;
    std::printf("flood: %lld random bytes; %d junk targets applied while it lasted\n", kFloodBytes,
                beepsBefore);
    Report(flood);
    mayFinish = true;
    const Watch after = Run(*program.link, [&] { return program.rig.view.beeps > beepsBefore; });
    peer.join();
    std::printf(
        "  next good message took effect %.1f ms after it was sent (goal < 1000): "
        "\"%s\" %s %s\n",
        std::chrono::duration<double, std::milli>(Clock::now() - goodAt).count(),
        qPrintable(program.rig.view.ObjectName.trimmed()), qPrintable(program.rig.state.TargetRA),
        qPrintable(program.rig.state.TargetDEC));
    Report(after);
}

void Bytewise() {
    Program program;
    std::atomic<bool> finished{false};
    std::thread peer([&] {
        // Each byte on its own deadline, so late wake-ups do not add up past the window.
        auto due = Clock::now();
        for (char byte : kTargets[1]) {
            std::this_thread::sleep_until(due);
            SendAll(program.peerFd, QByteArray(1, byte));
            due += std::chrono::milliseconds(5);
        }
        finished = true;
    });
    const Watch watch = Run(*program.link, [&] { return finished && program.rig.view.beeps > 0; });
    peer.join();
    std::printf(
        "bytes: one message a byte at a time, 5 ms apart: %d target(s) applied, "
        "\"%s\" %s %s\n",
        program.rig.view.beeps, qPrintable(program.rig.view.ObjectName.trimmed()),
        qPrintable(program.rig.state.TargetRA), qPrintable(program.rig.state.TargetDEC));
    Report(watch);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double rate = argc > 1 ? std::atof(argv[1]) : 10000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    Stream(rate, seconds);
    Flood();
    Bytewise();
    return 0;
}
