#pragma once
// The shared fixture of the hostile-clients trials: the INDI driver under indiserver with a
// connected client, what a frame's FITS says, and the program's own resource use.

#include <fitsio.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "DriverRig.h"
#include "core/Frame.h"

// What a FITS file says about its frame: whole (384 x 576 pixels, all read back through
// CFITSIO), its OBJECT and IMAGETYP.
struct FrameFacts {
    bool whole = false;
    QString object;
    QString imageType;
};

inline FrameFacts ReadFrame(const QString& path) {
    FrameFacts facts;
    fitsfile* file = nullptr;
    int status = 0;
    // CFITSIO takes names of up to 1,024 characters: the file is opened from its folder.
    const QString current = QDir::currentPath();
    if (!QDir::setCurrent(QFileInfo(path).path())) return {};
    fits_open_file(&file, QFile::encodeName(QFileInfo(path).fileName()).constData(), READONLY,
                   &status);
    QDir::setCurrent(current);
    if (status) return {};
    long axes[2] = {0, 0};
    int naxis = 0;
    fits_get_img_dim(file, &naxis, &status);
    fits_get_img_size(file, 2, axes, &status);
    std::vector<short> pixels(size_t(core::kFrameColumns) * core::kFrameRows);
    int anyNull = 0;
    if (naxis == 2 && axes[0] == core::kFrameColumns && axes[1] == core::kFrameRows)
        fits_read_img(file, TSHORT, 1, long(pixels.size()), nullptr, pixels.data(), &anyNull,
                      &status);
    facts.whole =
        status == 0 && naxis == 2 && axes[0] == core::kFrameColumns && axes[1] == core::kFrameRows;
    char text[FLEN_VALUE] = {};
    int keyStatus = 0;
    if (fits_read_key(file, TSTRING, "OBJECT", text, nullptr, &keyStatus) == 0)
        facts.object = QString::fromLatin1(text);
    keyStatus = 0;
    if (fits_read_key(file, TSTRING, "IMAGETYP", text, nullptr, &keyStatus) == 0)
        facts.imageType = QString::fromLatin1(text);
    fits_close_file(file, &status);
    return facts;
}

// The last image a client received, read through a file in `scratch`.
inline FrameFacts ReceivedFrame(const QByteArray& received, const QString& scratch) {
    const QByteArray blob = LastBlob(received);
    if (blob.isEmpty()) return {};
    const QString path = scratch + QStringLiteral("/received.fits");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    out.write(blob);
    out.close();
    return ReadFrame(path);
}

// The names in `directory`, the hidden ones (".NAME.XXXXXXXX.part") included.
inline QStringList Entries(const QString& directory) {
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// indiserver with the driver, connected to the quick simulated camera, and a client.
struct IndiRig {
    Server server;
    DriverClient client;
    QTemporaryDir scratch;

    bool Start(const QStringList& environment = {}) {
        return server.Start(environment) && client.Open(server.port()) &&
               client.WaitFor(QStringLiteral("<defTextVector[^>]*name=\"CAMERA_BUS\""))
                   .hasMatch() &&
               client.Connect("sim:quick") == QLatin1String("Ok");
    }

    QString Request(const QByteArray& xml, const QString& property) {
        return client.Request(xml, property);
    }

    // Names the next frames `object` (their OBJECT card) and sends them to the client only.
    bool Label(const QByteArray& object) {
        return Request(SetText("FITS_HEADER", {{"FITS_OBJECT", object}}),
                       QStringLiteral("FITS_HEADER")) == QLatin1String("Ok") &&
               Request(SetSwitch("UPLOAD_MODE", "UPLOAD_CLIENT"), QStringLiteral("UPLOAD_MODE")) ==
                   QLatin1String("Ok");
    }

    // A well-behaved client is still served: an exposure named `object` ends Ok and its whole
    // frame arrives under that name.
    bool Serves(const QByteArray& object) {
        const bool ended = Label(object) && client.Expose("0.1") == QLatin1String("Ok");
        const FrameFacts frame = ReceivedFrame(client.since(), scratch.path());
        if (ended && frame.whole && frame.object == QString::fromLatin1(object)) return true;
        qWarning("not served: %s", qPrintable(client.Messages()));
        return false;
    }
};

// After an abort the camera's own exposure runs on and new ones are refused until it is over:
// Serves, tried again each second while the refusal says so.
inline bool ServesOnceFree(IndiRig& rig, const QByteArray& object) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0) QTest::qWait(1000);
        if (rig.Serves(object)) return true;
        if (!rig.client.Messages().contains(QStringLiteral("can start then"))) return false;
    }
    return false;
}

// The resident memory of this process in kB (VmRSS), and its open file descriptors.
inline qint64 ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline qsizetype OpenFiles() {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size();
}

// The one-letter state of a process (/proc/PID/stat): 'T' when stopped, ' ' when it is gone.
inline char ProcessState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return ' ';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() ? ' ' : text[close + 2];
}
