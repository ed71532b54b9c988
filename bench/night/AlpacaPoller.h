#pragma once
// A capture program's load on the Alpaca device: HTTP/1.1 on one kept-alive connection to
// 127.0.0.1, reading camerastate, ccdtemperature and imageready every poll period, and taking one
// short light after another, each image fetched as ImageBytes once imageready says it is there.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace bench {

class AlpacaPoller {
public:
    struct Tally {
        int polls = 0;
        int pollErrors = 0;             // members that failed or answered a non-zero ErrorNumber
        std::map<int, int> states;      // polls by the camerastate they read
        std::optional<double> celsius;  // the last ccdtemperature
        int asked = 0;                  // exposures the device took on
        int busy = 0;                   // startexposure refused as the camera was still busy
        int refused = 0;                // refused for another reason
        int staleReady = 0;             // imageready still true right after a started exposure
        int lost = 0;                   // imageready not true within a minute
        int images = 0;                 // imagearray replies fetched
        int whole = 0;                  // of them, a whole 384 x 576 ImageBytes image
        qint64 bytes = 0;               // the length of the last whole one
        QString firstProblem;
    };

    explicit AlpacaPoller(quint16 port) : m_port(port) {}
    ~AlpacaPoller();
    AlpacaPoller(const AlpacaPoller&) = delete;
    AlpacaPoller& operator=(const AlpacaPoller&) = delete;

    // Connects the camera; nothing on success, else why not.
    std::optional<QString> Connect();

    // Polls every `period` and keeps one exposure of `seconds` running, until `stop` is set;
    // then lets the exposure in progress end (or a minute pass) and returns.
    void Run(const std::atomic<bool>& stop, double seconds, std::chrono::milliseconds period);

    Tally tally() const;

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    // One request; the reply, or nothing when the connection failed (it is opened again on the
    // next call).
    std::optional<Reply> Call(const char* method, const QByteArray& member,
                              const QByteArray& form = {}, bool imageBytes = false);
    // A JSON member's Value, or nothing (counted as a poll error) when it failed.
    std::optional<QVariant> Value(const QByteArray& member);
    bool Open();
    void Close();
    bool Receive();
    void Problem(const QString& text);
    void CheckImage(const Reply& reply);

    const quint16 m_port;
    int m_fd = -1;
    QByteArray m_buffer;
    mutable std::mutex m_mutex;
    Tally m_tally;
};

}  // namespace bench
