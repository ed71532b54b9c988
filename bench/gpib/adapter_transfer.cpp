// Measures the camera link through a Prologix-compatible adapter, played by the adapter
// simulator on 127.0.0.1:
//  1. the image read (446,440-byte request, 442,368 bytes with EOI) through the adapter
//     backend, against a plain socket copy of the same 442,368 bytes between the same two
//     threads, alternating in one run; prints the medians and plain/adapter (goal: >= 0.9);
//  2. the time from a click on Save in the main window to the durable file on the disk, over
//     the adapter simulator and, for comparison, over the built-in simulated camera.
// Usage: bench_adapter_transfer [rounds, default 40] [directory for the saves, default: under
// the current one, not /tmp, which may live in memory]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AdapterRig.h"
#include "files/FitsHeader.h"
#include "gpib/Factory.h"
#include "ui/frmMain.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// On the simulator's thread: sends the 442,368 bytes for every byte it is sent.
void ServePlainCopy(SimHost& host, QTcpServer*& server, const QByteArray& frame) {
    host.Run([&] {
        server = new QTcpServer;
        server->listen(QHostAddress::LocalHost);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, frame] {
            QTcpSocket* socket = server->nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, frame] {
                for (qint64 asked = socket->readAll().size(); asked > 0; --asked)
                    socket->write(frame);
            });
        });
    });
}

double PlainCopy(QTcpSocket& socket, QByteArray& buffer, qint64 bytes) {
    QThread::msleep(30);  // the same pause as before the image read
    QElapsedTimer timer;
    timer.start();
    socket.write("x", 1);
    socket.waitForBytesWritten(5000);
    qint64 got = 0;
    while (got < bytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000)) {
            std::fprintf(stderr, "plain copy stalled at %lld bytes\n", static_cast<long long>(got));
            std::exit(1);
        }
        got += socket.read(buffer.data() + got, bytes - got);
    }
    return Milliseconds(timer);
}

double AdapterRead(AdapterRig& rig, QByteArray& buffer) {
    rig.driver.ibwrt(gpib::PrologixDriver::kDescriptor, ":J", 2);
    // The simulated camera makes its frame when the command arrives; that is not transfer.
    QThread::msleep(30);
    QElapsedTimer timer;
    timer.start();
    const gpib::Result read =
        rig.driver.ibrd(gpib::PrologixDriver::kDescriptor, buffer.data(), buffer.size());
    const double ms = Milliseconds(timer);
    if (read.ibsta != (gpib::CMPL | gpib::END) || read.ibcnt != files::kImageBytes) {
        std::fprintf(stderr, "image read: ibsta %x ibcnt %ld\n", read.ibsta, read.ibcnt);
        std::exit(1);
    }
    return ms;
}

void MeasureTransfer(int rounds) {
    // Real time: the adapter on its own thread, beside the program.
    AdapterRig rig(Link::Tcp, {}, Time::Real);
    QTcpServer* server = nullptr;
    ServePlainCopy(rig.host, server, QByteArray(files::kImageBytes, '\x5a'));
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, server->serverPort());
    plain.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!plain.waitForConnected(5000)) std::exit(1);

    QByteArray buffer(files::kReadBufferBytes, ' ');
    std::vector<double> adapter, copy;
    AdapterRead(rig, buffer);  // warm-up
    PlainCopy(plain, buffer, files::kImageBytes);
    for (int round = 0; round < rounds; ++round) {
        adapter.push_back(AdapterRead(rig, buffer));
        copy.push_back(PlainCopy(plain, buffer, files::kImageBytes));
    }
    const double adapterMs = Median(adapter), copyMs = Median(copy);
    std::printf("image read through the adapter simulator: median %.3f ms (%.0f MB/s)\n", adapterMs,
                files::kImageBytes / adapterMs / 1e3);
    std::printf("plain socket copy of the same bytes:      median %.3f ms (%.0f MB/s)\n", copyMs,
                files::kImageBytes / copyMs / 1e3);
    std::printf(
        "plain/adapter: %.2f (goal >= 0.9), %d rounds each; fastest rounds %.3f and "
        "%.3f ms\n",
        copyMs / adapterMs, rounds, *std::min_element(adapter.begin(), adapter.end()),
        *std::min_element(copy.begin(), copy.end()));
    rig.host.Run([&] { delete server; });
}

// Saves through the main window with the camera `setting` ("" for the adapter simulator).
void MeasureSave(int rounds, const QString& base, QString setting) {
    tools::PrologixSimOptions options;
    SimHost host(options);
    const core::PrologixAddress address = host.Serve(Link::Tcp);
    if (setting.isEmpty()) setting = QStringLiteral("prologix:127.0.0.1:%1").arg(address.port);
    QTemporaryDir work(base + QStringLiteral("/bench_adapter_save_XXXXXX"));
    if (!work.isValid()) std::exit(1);

    core::Settings settings;
    settings.imageRoot = work.filePath(QStringLiteral("images"));
    settings.dataDir = work.filePath(QStringLiteral("data"));
    QDir().mkpath(settings.imageRoot);  // the program makes night directories, not the root
    settings.telescopePort = 1;         // nothing listens there on loopback
    settings.camera = setting;
    RecordingMessages boxes;
    ui::frmMain window({settings, gpib::MakeBackend(settings.camera), &boxes, nullptr});
    window.Load();
    window.show();
    auto* save = window.findChild<QPushButton*>(QStringLiteral("Save"));

    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(save, Qt::LeftButton);
        times.push_back(Milliseconds(timer));
    }
    const QString night = window.state().NightDirectory;
    const QStringList saved = QDir(night).entryList({QStringLiteral("*.fit")}, QDir::Files);
    for (const QString& name : saved) {
        if (QFileInfo(night + u'/' + name).size() != files::kFitsFileBytes) {
            std::fprintf(stderr, "%s has the wrong size\n", qPrintable(name));
            std::exit(1);
        }
    }
    if (saved.size() != rounds || !boxes.shown.isEmpty()) {
        std::fprintf(stderr, "%lld files, %lld boxes: %s\n", static_cast<long long>(saved.size()),
                     static_cast<long long>(boxes.shown.size()),
                     qPrintable(boxes.texts().value(0)));
        std::exit(1);
    }
    std::printf("Save click to durable file, camera %s: median %.1f ms, max %.1f ms (%d saves)\n",
                qPrintable(setting.section(u':', 0, 0)), Median(times),
                *std::max_element(times.begin(), times.end()), rounds);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    MeasureTransfer(rounds);
    MeasureSave(std::min(rounds, 10), base, {});
    MeasureSave(std::min(rounds, 10), base, QStringLiteral("sim"));  // for comparison
    return 0;
}
