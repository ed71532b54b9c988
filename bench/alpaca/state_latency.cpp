// Measures how long the Alpaca device takes to answer while a light is taken and its image read
// over a slow bus (the simulator with every read held back, as a real GPIB transfer of the whole
// frame takes): state reads (goal: 0.1 s at most) and writes (goal: 1 s at most), then the image
// in both forms. The device runs on the main thread as in the program; the client is a thread
// of its own, as the HTTP library's are.
// Usage: bench_alpaca_state_latency [seconds each bus read is held back, default 2]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "alpaca/CameraDevice.h"
#include "alpaca/Router.h"

namespace {

struct Timings {
    std::vector<double> ms;
    void Add(double value) { ms.push_back(value); }
    void Print(const char* what, double goalMs) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        std::printf("%-34s %6zu calls, median %.3f ms, max %.3f ms (goal < %.0f ms)\n", what,
                    ms.size(), ms[ms.size() / 2], ms.back(), goalMs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double delay = argc > 1 ? QByteArray(argv[1]).toDouble() : 2.0;
    alpaca::CameraDevice device(
        {.setting = QStringLiteral("sim"),
         .lockDirectory = {},
         .makeBackend = [delay](const QString& setting) {
             return gpib::MakeBackend(setting, {.timeoutSeconds = 30, .replyDelaySeconds = delay});
         }});
    alpaca::Router router(device, {});
    const auto call = [&](const char* method, const QByteArray& member, const QByteArray& form,
                          bool imageBytes = false) {
        alpaca::Request request{.method = method,
                                .path = "/api/v1/camera/0/" + member,
                                .query = {},
                                .headers = {},
                                .body = form};
        if (imageBytes)
            request.headers.append(
                std::pair<QByteArray, QByteArray>("Accept", "application/imagebytes"));
        return router.Route(request);
    };
    const auto value = [&](const QByteArray& member) {
        return QJsonDocument::fromJson(call("GET", member, {}).body).object().value("Value");
    };

    Timings reads[4];  // by camera state: Idle, Waiting, Exposing, Reading
    Timings writes;
    Timings imageJson;
    Timings imageBytes;
    std::thread client([&] {
        call("PUT", "connect", {});
        while (!value("connected").toBool()) QThread::msleep(10);
        call("PUT", "startexposure", "Duration=1&Light=true");
        QElapsedTimer timer;
        for (;;) {
            timer.start();
            const int state = value("camerastate").toInt();
            const double readMs = double(timer.nsecsElapsed()) / 1e6;
            if (state >= 0 && state < 4) reads[state].Add(readMs);
            timer.start();
            const bool ready = value("imageready").toBool();
            reads[std::clamp(state, 0, 3)].Add(double(timer.nsecsElapsed()) / 1e6);
            timer.start();
            call("PUT", "binx", "BinX=1");
            writes.Add(double(timer.nsecsElapsed()) / 1e6);
            if (ready) break;
            QThread::msleep(2);
        }
        for (int i = 0; i < 5; ++i) {
            timer.start();
            const qsizetype json = call("GET", "imagearray", {}).body.size();
            imageJson.Add(double(timer.nsecsElapsed()) / 1e6);
            timer.start();
            const qsizetype bytes = call("GET", "imagearray", {}, true).body.size();
            imageBytes.Add(double(timer.nsecsElapsed()) / 1e6);
            if (i == 0)
                std::printf("image: JSON %lld bytes, ImageBytes %lld bytes\n", qint64(json),
                            qint64(bytes));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int status = QCoreApplication::exec();
    client.join();
    std::printf("each bus read held back %.1f s\n", delay);
    const char* names[4] = {"state read, Idle", "state read, Waiting", "state read, Exposing",
                            "state read, Reading (image on the bus)"};
    for (int i = 0; i < 4; ++i) reads[i].Print(names[i], 100);
    writes.Print("write (binx)", 1000);
    imageJson.Print("imagearray as JSON", 1000);
    imageBytes.Print("imagearray as ImageBytes", 1000);
    return status;
}
