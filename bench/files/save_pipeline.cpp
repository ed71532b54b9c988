// Measures the image save's file pipeline (header, reversal, hidden file, flush, final name,
// directory flush) against writing and flushing the same 446,400 bytes straight to a new file,
// in one run, alternating, and prints the ratio of the medians (goal: within 1.5).
// Usage: bench_save_pipeline [directory on the disk to measure] [rounds]
// The default directory is made under the current one (not /tmp, which may live in memory).

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/FileNaming.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same bytes straight to a new file; with `syncDirectory` its name is flushed too.
double DirectWrite(const QString& path, const QByteArray& bytes, bool syncDirectory) {
    QElapsedTimer timer;
    timer.start();
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0 || ::write(handle, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fsync(handle) != 0) {
        std::perror("direct write");
        std::exit(1);
    }
    ::close(handle);
    if (syncDirectory) files::SystemFileSystem().SyncDirectory(QFileInfo(path).path());
    return double(timer.nsecsElapsed()) / 1e6;
}

double PipelineWrite(const QString& directory, int number, const QByteArray& frame) {
    QByteArray buffer(files::kReadBufferBytes, ' ');
    std::copy(frame.begin(), frame.end(), buffer.begin());  // what the bus read leaves
    QElapsedTimer timer;
    timer.start();
    const QDateTime now = QDateTime::currentDateTime();
    files::FitsHeaderValues values{.object = QStringLiteral("Bench"),
                                   .saveDate = now.date(),
                                   .exposureDate = now.date(),
                                   .exposureStart = now.time(),
                                   .exposureText = QStringLiteral("30"),
                                   .observatoryUrl = QStringLiteral("https://observatory.example/"),
                                   .chipTemperature = QStringLiteral("-45.3"),
                                   .targetRa = QStringLiteral("00 00 00.000"),
                                   .targetDec = QStringLiteral("+00 00 00.000")};
    const files::ImageFileResult result = files::WriteImageFile(
        files::SystemFileSystem(), directory, files::ImageFileName("Bench", number),
        files::FitsHeader(values), buffer, {}, {});
    if (result.error) {
        std::fprintf(stderr, "pipeline: %s\n", result.error.message().c_str());
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    QTemporaryDir work(base + QStringLiteral("/bench_save_XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a directory under %s\n", qPrintable(base));
        return 1;
    }

    QByteArray frame(files::kImageBytes, '\0');
    for (int i = 0; i < frame.size(); ++i) frame[i] = char(i * 31 + i / 768);
    const QByteArray direct(files::kFitsFileBytes, 'x');

    std::vector<double> pipeline, plain, plainWithName;
    PipelineWrite(work.path(), 1000000, frame);  // warm-up, not counted
    for (int round = 0; round < rounds; ++round) {
        pipeline.push_back(PipelineWrite(work.path(), round + 1, frame));
        plain.push_back(
            DirectWrite(work.path() + QStringLiteral("/direct_%1.bin").arg(round), direct, false));
        plainWithName.push_back(
            DirectWrite(work.path() + QStringLiteral("/named_%1.bin").arg(round), direct, true));
    }
    const double p = Median(pipeline), d = Median(plain);
    std::printf("%d rounds in %s\n", rounds, qPrintable(work.path()));
    std::printf("save pipeline (446,400 bytes, durable): median %.3f ms\n", p);
    std::printf("direct write + fsync of 446,400 bytes:  median %.3f ms\n", d);
    const double n = Median(plainWithName);
    std::printf("direct write + fsync of file and directory: median %.3f ms\n", n);
    std::printf(
        "ratio to the direct write %.2f (goal: within 1.5); to the direct write with its "
        "name flushed %.2f\n",
        p / d, p / n);
    return 0;
}
