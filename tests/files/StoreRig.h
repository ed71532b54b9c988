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
#include "RecordingMessages.h"
#include "core/Clock.h"
#include "core/ProgramState.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageStore.h"
#include "gpib/Channel.h"
#include "gpib/Driver.h"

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

// Thrown where a run is cut short, as a kill would cut it: the disk keeps what was done.
struct Killed {};

// The real file system, with any one call made to fail with a chosen error, or with the run
// killed at that call (`kill`): Write then writes what its budget allows first, SyncDirectory
// and Remove come after the name is given, the others do nothing.
class FaultyFileSystem : public files::FileSystem {
public:
    enum class Call { None, CreateNew, Write, Sync, Publish, SyncDirectory, Remove };
    Call failing = Call::None;
    std::errc error = std::errc::no_space_on_device;
    bool kill = false;
    qint64 writeBudget = 0;  // for Write: bytes that still fit before the disk is full
    std::function<void(const QString& to)> beforePublish;
    std::function<void(Call)> onCall;  // at the start of each call

    std::error_code CreateNew(const QString& path, int& handle) override {
        Enter(Call::CreateNew);
        if (failing == Call::CreateNew) return Fail();
        return real().CreateNew(path, handle);
    }
    std::error_code Write(int handle, QByteArrayView bytes) override {
        Enter(Call::Write);
        if (failing == Call::Write) {
            // A full disk takes what fits, then refuses.
            const qint64 fits = std::min<qint64>(writeBudget, bytes.size());
            writeBudget -= fits;
            if (fits < bytes.size()) {
                real().Write(handle, bytes.first(fits));
                return Fail();
            }
        }
        return real().Write(handle, bytes);
    }
    std::error_code Sync(int handle) override {
        Enter(Call::Sync);
        if (failing == Call::Sync) return Fail();
        return real().Sync(handle);
    }
    std::error_code Close(int handle) override { return real().Close(handle); }
    std::error_code Publish(const QString& from, const QString& to) override {
        Enter(Call::Publish);
        if (beforePublish) beforePublish(to);
        if (failing == Call::Publish) return Fail();
        return real().Publish(from, to);
    }
    std::error_code Remove(const QString& path) override {
        Enter(Call::Remove);
        if (failing == Call::Remove) return Fail();
        return real().Remove(path);
    }
    std::error_code SyncDirectory(const QString& path) override {
        Enter(Call::SyncDirectory);
        if (failing == Call::SyncDirectory) return Fail();
        return real().SyncDirectory(path);
    }
    std::error_code FreeSpace(const QString& path, qint64& bytes) override {
        if (!freeBytes) return real().FreeSpace(path, bytes);
        bytes = *freeBytes;
        return {};
    }
    std::optional<qint64> freeBytes;  // the disk's free space as the test sets it

private:
    static files::FileSystem& real() { return files::SystemFileSystem(); }
    void Enter(Call call) const {
        if (onCall) onCall(call);
    }
    std::error_code Fail() const {
        if (kill) throw Killed{};
        return std::make_error_code(error);
    }
};

// `base` holds CCDImages/ (a fresh temporary directory when empty); the image root is made
// when missing unless `root` says it must exist.
struct StoreRig {
    using ImageRoot = files::ImageStore::ImageRoot;
    explicit StoreRig(const QString& base = QString(), ImageRoot root = ImageRoot::MakeIfMissing)
        : basePath(base.isEmpty() ? disk.path() : base), rootPolicy(root) {
        view.ObjectName = QStringLiteral("Test");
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
    gpib::Channel channel{camera, state, view, messages, lifetime};
    SetClock clock;
    FaultyFileSystem fileSystem;
    files::ImageStore store{state,
                            view,
                            messages,
                            channel,
                            clock,
                            basePath + QStringLiteral("/CCDImages"),
                            basePath + QStringLiteral("/data"),
                            QStringLiteral("https://observatory.example/"),
                            fileSystem,
                            rootPolicy};

    // The start-up steps of this part, in their order.
    void StartUp() {
        store.ShowCandidateFileName();
        store.MakeNightDirectory();
        store.StartNightLog();
        store.NextFreeFileName();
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
