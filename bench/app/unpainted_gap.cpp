// Measures how long a window of the program stays undrawn during a failed bus call: with the
// controller switched off (the simulated one, "sim:absent"), each of the start-up's reads waits
// out its 10 s time-out while the log-on window stands on the screen. Throughout each such call
// another window covers the log-on window and uncovers it again every 50 ms; the figure for the
// call is the longest time from an uncover to the window being whole again (its pixels as they
// were before the cover). Prints every call's figure and the median of `calls` calls (goal: at
// most 100 ms). Each run starts the program afresh on a virtual X server (Xvfb) with its own
// home; the reports between calls are answered with Enter, as an operator would.
// Needs Xvfb and xdotool. Usage: bench_unpainted_gap [program, default: the one built here]
// [calls, default 10]

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "XSession.h"

namespace {

constexpr double kCoverSeconds = 0.05;
constexpr qint64 kLongestWaitMs = 20000;  // past any call's time-out

struct Window {
    QByteArray id;
    QRect geometry;
};

class Bench {
public:
    explicit Bench(const bench::XSession& x) : m_x(x) {}

    // The visible window of that exact title, if there is one.
    std::optional<Window> Find(const QString& title) const {
        const auto ids =
            m_x.Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        if (!ids || ids->trimmed().isEmpty()) return std::nullopt;
        Window window{ids->trimmed().split('\n').first(), {}};
        const auto shape = m_x.Xdotool(
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.id});
        if (!shape) return std::nullopt;
        int x = 0, y = 0, w = 0, h = 0;
        for (const QByteArray& line : shape->split('\n')) {
            const QByteArray value = line.mid(line.indexOf('=') + 1);
            if (line.startsWith("X=")) x = value.toInt();
            if (line.startsWith("Y=")) y = value.toInt();
            if (line.startsWith("WIDTH=")) w = value.toInt();
            if (line.startsWith("HEIGHT=")) h = value.toInt();
        }
        window.geometry = QRect(x, y, w, h);
        return window;
    }

    // A report is up, or the start-up is over and the log-on window gone.
    bool CallOver() const {
        return Find(QStringLiteral("Error")) || !Find(QStringLiteral("Morlen Startup"));
    }

    QImage Grab(const QRect& area) const {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // One covered and uncovered log-on window: milliseconds from the uncover until the window
    // is whole again, or nothing when a report came up first (the call was over).
    std::optional<double> CoverOnce(QWidget& cover, const QRect& area, const QImage& whole) {
        cover.setGeometry(area);
        cover.show();
        QElapsedTimer shown;
        shown.start();
        while (Grab(area).pixelColor(area.width() / 2, area.height() / 2) != Qt::green &&
               shown.elapsed() < 5000)
            QCoreApplication::processEvents();
        while (shown.nsecsElapsed() < qint64(kCoverSeconds * 1e9))
            QCoreApplication::processEvents();
        cover.hide();
        QCoreApplication::processEvents();

        QElapsedTimer uncovered;
        uncovered.start();
        QElapsedTimer lastLook;
        lastLook.start();
        while (Grab(area) != whole) {
            if (uncovered.elapsed() > kLongestWaitMs) return double(kLongestWaitMs);
            // The call has ended: the window drawn after it does not count.
            if (lastLook.elapsed() > 200) {
                if (CallOver()) return std::nullopt;
                lastLook.restart();
            }
        }
        return double(uncovered.nsecsElapsed()) / 1e6;
    }

    // One run of the program; appends the figure of each call that lasted.
    bool Run(const QString& program, std::vector<double>& calls, int wanted) {
        QProcess app;
        app.setProcessEnvironment(m_x.environment());
        app.start(program, {QStringLiteral("--camera"), QStringLiteral("sim:absent"),
                            QStringLiteral("--image-root"), m_x.imageRoot()});
        if (!app.waitForStarted(10000)) return false;
        std::optional<Window> logon;
        for (int i = 0; i < 200 && !(logon = Find(QStringLiteral("Morlen Startup"))); ++i)
            bench::Sleep(0.05);
        if (!logon) return false;
        // Out of the way of the reports, which open in the middle of the screen.
        m_x.Xdotool(
            {QStringLiteral("windowmove"), logon->id, QStringLiteral("0"), QStringLiteral("0")});
        bench::Sleep(0.5);
        logon = Find(QStringLiteral("Morlen Startup"));
        m_x.Xdotool({QStringLiteral("windowfocus"), logon->id});
        m_x.Xdotool({QStringLiteral("type"), QStringLiteral("abc")});
        m_x.Xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        QWidget cover;
        cover.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        QPalette green;
        green.setColor(QPalette::Window, Qt::green);
        cover.setPalette(green);
        cover.setAutoFillBackground(true);
        while (Find(QStringLiteral("Morlen Startup")) && int(calls.size()) < wanted) {
            if (const std::optional<Window> report = Find(QStringLiteral("Error"))) {
                m_x.Xdotool({QStringLiteral("windowfocus"), report->id});
                m_x.Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                bench::Sleep(0.1);
                continue;
            }
            // A call under way: the window as it stands, then cover and uncover it until
            // the call's report comes.
            bench::Sleep(0.1);
            const QImage whole = Grab(logon->geometry);

            std::optional<double> longest;
            QElapsedTimer lastLook;
            lastLook.start();
            while (const std::optional<double> gap = CoverOnce(cover, logon->geometry, whole)) {
                longest = std::max(longest.value_or(0.0), *gap);
                bench::Sleep(kCoverSeconds);
                if (lastLook.elapsed() > 200) {
                    if (CallOver()) break;
                    lastLook.restart();
                }
            }
            // Only a call that ended in its report was a failed bus call; the start-up's last
            // wait, after which the log-on window goes, is not.
            if (longest && Find(QStringLiteral("Error"))) {
                calls.push_back(*longest);
                std::printf("call %zu: longest undrawn %.1f ms\n", calls.size(), *longest);
                std::fflush(stdout);
            }
        }
        app.kill();
        app.waitForFinished(5000);
        return true;
    }

private:
    const bench::XSession& m_x;
};

}  // namespace

int main(int argc, char** argv) {
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TESSALY_PROGRAM);
    const int wanted = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    bench::XSession x;
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qunsetenv("QT_QPA_PLATFORM");
    QApplication app(argc, argv);
    std::printf("program %s\n", qPrintable(program));
    std::vector<double> calls;
    Bench bench(x);
    for (int run = 0; run < 10 && int(calls.size()) < wanted; ++run)
        if (!bench.Run(program, calls, wanted)) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
    if (calls.empty()) return 1;
    std::vector<double> sorted = calls;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "%zu calls: median of the longest undrawn time %.1f ms, worst %.1f ms (goal: "
        "at most 100 ms)\n",
        calls.size(), sorted[sorted.size() / 2], sorted.back());
    return 0;
}
