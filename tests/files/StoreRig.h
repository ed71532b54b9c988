#pragma once
// A whole image store on a temporary disk: the fake window and boxes, a camera that sends a
// known frame, a settable clock and a file system that fails on request.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>

#include "FakeView.h"
#include "FaultyFileSystem.h"
#include "RecordingMessages.h"
#include "capture/Capture.h"
#include "core/Clock.h"
#include "core/ProgramState.h"
#include "core/Wait.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageStore.h"
#include "gpib/Channel.h"
#include "gpib/Driver.h"
#include "ui/BusErrorReport.h"
#include "ui/ImageSave.h"

// The camera's frame: pixel p (0 .. 221,183) little-endian, with a value that differs between
// neighbours and across rows.
inline quint16 CameraPixel(int p) {
    return quint16((p * 37 + p / 384 * 11) % 65521);
}

inline QByteArray CameraFrame() {
    QByteArray frame(files::kImageBytes, '\0');
    for (int p = 0; p < files::kImageBytes / 2; ++p) {
        frame[2 * p] = char(CameraPixel(p) & 0xFF);
        frame[2 * p + 1] = char(CameraPixel(p) >> 8);
    }
    return frame;
}

// A camera controller that answers the image read with the first `imageBytes` of the frame,
// ending at EOI, or with the error bit and a timeout when `readFails`.
class FakeCamera : public gpib::Driver {
public:
    gpib::Result ibdev(int, int, int, int, int, int, int& ud) override {
        ud = 1;
        return {gpib::CMPL, 0, 0};
    }
    gpib::Result ibclr(int) override { return {gpib::CMPL, 0, 0}; }
    gpib::Result ibwrt(int, const char* data, long count) override {
        commands << QByteArray(data, int(count));
        return {gpib::CMPL, 0, count};
    }
    gpib::Result ibrd(int, char* buffer, long count) override {
        ++reads;
        const long sent = std::min<long>(imageBytes, count);
        std::copy_n(frame.constData(), sent, buffer);
        if (duringRead) duringRead();
        if (readFails) return {gpib::ERR | gpib::TIMO | gpib::CMPL, gpib::EABO, sent};
        return {gpib::END | gpib::CMPL, 0, sent};
    }
    gpib::Result ibwait(int, int) override { return {gpib::CMPL, 0, 0}; }

    QByteArray frame = CameraFrame();
    long imageBytes = files::kImageBytes;
    bool readFails = false;
    std::function<void()> duringRead;
    QList<QByteArray> commands;
    int reads = 0;
};

class SetClock : public core::Clock {
public:
    QDateTime now() const override { return time; }
    QDateTime time{QDate(2024, 3, 5), QTime(21, 0, 0)};
};

// `base` holds CCDImages/ (a fresh temporary directory when empty); the image root is made
// when missing unless `root` says it must exist.
struct StoreRig {
    using ImageRoot = files::ImageStore::ImageRoot;
    explicit StoreRig(const QString& base = QString(), ImageRoot root = ImageRoot::MakeIfMissing)
        : basePath(base.isEmpty() ? disk.path() : base), rootPolicy(root) {
        view.ObjectName = QStringLiteral("Test");
        view.Mirror(state);
        view.onObjectNameChanged = [this] { store.NextFreeFileName(); };
        state.ExposureStart = QTime(20, 59, 30);
        state.ChipTemperature = QStringLiteral("-45.3") + QString(75, u' ');
    }

    QTemporaryDir disk;
    QString basePath;
    ImageRoot rootPolicy;
    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    FakeCamera camera;
    core::Lifetime lifetime;
    ui::BusErrorReport busErrors{messages};
    SetClock clock;
    core::Waiter waiter{clock, lifetime};
    capture::Capture capture{camera, state, view, busErrors, lifetime, waiter, clock};
    FaultyFileSystem fileSystem;
    files::ImageStore store{state,
                            view,
                            messages,
                            clock,
                            &core::HandlePendingEvents,
                            basePath + QStringLiteral("/CCDImages"),
                            basePath + QStringLiteral("/data"),
                            QStringLiteral("https://observatory.example/"),
                            fileSystem,
                            rootPolicy};
    ui::ImageSave save{capture, state, view.boxCopies, store, view};

    // The start-up steps of this part, in their order.
    void StartUp() {
        store.ShowCandidateFileName();
        store.MakeNightDirectory();
        store.StartNightLog();
        store.NextFreeFileName();
        store.ShowRecoveryReport();
    }

    QString night() const { return view.txtDirectory; }
    QString inNight(const QString& name) const { return night() + u'/' + name; }

    void touch(const QString& name) const {
        QFile file(inNight(name));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }

    // Every entry of the night directory, hidden ones included, but not the log.
    QStringList entries() const {
        QStringList names = QDir(night()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
        names.removeAll(QFileInfo(state.LogPath).fileName());
        return names;
    }

    QByteArray read(const QString& path) const {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QStringList logLines() const {
        return QString::fromLatin1(read(state.LogPath))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};
