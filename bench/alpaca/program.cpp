// Measures tessaly-alpaca as a client meets it, the program started with the simulated camera
// on a free port of 127.0.0.1:
//  1. its processor time idle, connected, and during a light exposure (from 1 s after the start
//     to 1 s before its time is over), as utime + stime of /proc/PID/stat over wall time, with
//     the threads' voluntary context switches per second (goal: 0.1 % of a core or less);
//  2. the image's delivery once imageready is true: from the imagearray request's write to its
//     last byte read, as ImageBytes (16-bit elements) and as JSON, over the runs.
// Usage: bench_alpaca_program [runs, default 10] [idle seconds, default 30] [exposure seconds,
// default 20]

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Sample {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    qint64 wakes = 0;
};

Sample Read(qint64 pid) {
    Sample sample;
    sample.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        sample.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                            double(sysconf(_SC_CLK_TCK));
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& line :
             ReadAll(tasks + u'/' + task + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sample.wakes += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return sample;
}

void PrintRate(const char* what, const Sample& from, const Sample& to) {
    const double wall = to.wallSeconds - from.wallSeconds;
    std::printf("%-9s %.4f %% of a core, %.2f voluntary context switches/s over %.0f s\n", what,
                100 * (to.cpuSeconds - from.cpuSeconds) / wall,
                double(to.wakes - from.wakes) / wall, wall);
}

// One request on a fresh connection; the whole reply, or empty.
QByteArray Exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) return {};
    socket.write(request);
    QByteArray data;
    qsizetype headerEnd = -1, wanted = -1;
    while (socket.waitForReadyRead(60000) || socket.bytesAvailable() > 0) {
        data += socket.readAll();
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            static const QRegularExpression length(QStringLiteral("Content-Length: *([0-9]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto match = length.match(QString::fromLatin1(data.left(headerEnd)));
            if (match.hasMatch()) wanted = match.captured(1).toLongLong();
        }
        if (headerEnd >= 0 && wanted >= 0 && data.size() >= headerEnd + 4 + wanted)
            return data.mid(headerEnd + 4, wanted);
    }
    return {};
}

QByteArray Get(quint16 port, const QByteArray& member, const QByteArray& accept = {}) {
    return Exchange(port, "GET /api/v1/camera/0/" + member + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              (accept.isEmpty() ? QByteArray() : "Accept: " + accept + "\r\n") +
                              "\r\n");
}

QByteArray Put(quint16 port, const QByteArray& member, const QByteArray& form) {
    return Exchange(port, "PUT /api/v1/camera/0/" + member +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              QByteArray::number(form.size()) + "\r\n\r\n" + form);
}

bool IsTrue(const QByteArray& reply) {
    return reply.contains("\"ErrorNumber\":0") && reply.endsWith("\"Value\":true}");
}

void Sleep(double seconds) {
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Takes a light of `seconds` and waits for its image; false with a message when it fails.
bool Expose(quint16 port, double seconds) {
    const QByteArray started =
        Put(port, "startexposure", "Light=true&Duration=" + QByteArray::number(seconds));
    if (!started.contains("\"ErrorNumber\":0")) {
        std::fprintf(stderr, "startexposure: %s\n", started.constData());
        return false;
    }
    while (!IsTrue(Get(port, "imageready"))) Sleep(0.05);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 30.0;
    const double exposureSeconds = argc > 3 ? std::max(3.0, std::atof(argv[3])) : 20.0;

    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TESSALY_ALPACA),
                  {"--camera", "sim", "--port", "0", "--discovery-port", "0"});
    while (!program.canReadLine() && program.waitForReadyRead(20000)) {
    }
    const QString line = QString::fromUtf8(program.readLine());
    const auto where = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:([0-9]+)")).match(line);
    if (!where.hasMatch()) {
        std::fprintf(stderr, "tessaly-alpaca did not start: %s%s\n", qPrintable(line),
                     program.readAllStandardError().constData());
        return 1;
    }
    const quint16 port = quint16(where.captured(1).toUInt());
    const qint64 pid = program.processId();

    Put(port, "connect", {});
    while (Get(port, "connecting").endsWith("\"Value\":true}")) Sleep(0.05);
    if (!IsTrue(Get(port, "connected"))) {
        std::fprintf(stderr, "the camera did not connect\n");
        return 1;
    }
    Sleep(2);

    std::printf("tessaly-alpaca, simulated camera, pid %lld\n", pid);
    const Sample idleStart = Read(pid);
    Sleep(idleSeconds);
    PrintRate("idle", idleStart, Read(pid));

    const QByteArray started =
        Put(port, "startexposure", "Light=true&Duration=" + QByteArray::number(exposureSeconds));
    if (!started.contains("\"ErrorNumber\":0")) {
        std::fprintf(stderr, "startexposure: %s\n", started.constData());
        return 1;
    }
    Sleep(1);
    const Sample exposingStart = Read(pid);
    Sleep(exposureSeconds - 2);
    PrintRate("exposing", exposingStart, Read(pid));
    while (!IsTrue(Get(port, "imageready"))) Sleep(0.05);

    std::vector<double> bytesMs, jsonMs;
    qsizetype bytesSize = 0, jsonSize = 0;
    for (int i = 0; i < runs; ++i) {
        if (i > 0 && !Expose(port, 0.1)) return 1;
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = Get(port, "imagearray", "application/imagebytes");
        bytesMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const QByteArray json = Get(port, "imagearray");
        jsonMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        bytesSize = bytes.size();
        jsonSize = json.size();
        if (bytesSize < 44 || jsonSize == 0) {
            std::fprintf(stderr, "no image\n");
            return 1;
        }
    }
    std::printf(
        "image, request to last byte, %d runs: ImageBytes %lld bytes median %.2f ms max "
        "%.2f ms; JSON %lld bytes median %.2f ms max %.2f ms\n",
        runs, static_cast<long long>(bytesSize), Median(bytesMs),
        *std::max_element(bytesMs.begin(), bytesMs.end()), static_cast<long long>(jsonSize),
        Median(jsonMs), *std::max_element(jsonMs.begin(), jsonMs.end()));
    program.terminate();
    program.waitForFinished(20000);
    return 0;
}
