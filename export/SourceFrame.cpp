/*
 * Reads files of a night directory for the export. OpenRegular yields a descriptor only for a
 * regular file, and ReadAt fills a buffer completely or says why it could not. ReadSourceFrame and
 * ReadRegularTail build on both, each returning the bytes or a Skip with a reason, and Descriptor
 * closes the file on every later return. KindOf, the type names and ReadRecorded turn a header's
 * cards into frame facts, and ThreeFields parses the sexagesimal positions.
 */
#include "export/SourceFrame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Text.h"
#include "files/FitsHeader.h"

namespace exporting {

namespace {

// strerror's text is in the C library's local encoding, hence fromLocal8Bit.
QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file descriptor closed whatever happens.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens `path` for reading without following a link and without blocking (a FIFO or a device
// left in the directory must not hang the export), and checks it is a regular file.
std::variant<int, Skip> OpenRegular(const QString& path, struct stat& info) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_NOFOLLOW, a final path component that is a symbolic link fails with ELOOP, so it
        // is reported as a link rather than as a read error.
        if (errno == ELOOP) return Skip{QStringLiteral("a link, not a file")};
        return Skip{QStringLiteral("cannot be read: ") + SystemReason(errno)};
    }
    // fstat asks about the file actually opened, so a name swapped after open cannot pass the
    // checks below.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Skip{QStringLiteral("cannot be read: ") + SystemReason(error)};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Skip{S_ISDIR(info.st_mode) ? QStringLiteral("a directory")
                                          : QStringLiteral("not a regular file")};
    }
    return fd;
}

// Reads exactly `length` bytes from `offset`; short reads (a file cut meanwhile) give an error.
std::optional<QString> ReadAt(int fd, char* into, qint64 length, qint64 offset) {
    qint64 done = 0;
    // pread takes an explicit offset, so reads never use or move the file position; an interrupted
    // call (EINTR) retries the same remaining range.
    while (done < length) {
        const ssize_t got = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return QStringLiteral("cannot be read: ") + SystemReason(errno);
        // pread returning 0 before `length` is reached means the end of the file came early.
        if (got == 0) return QStringLiteral("damaged: it became shorter while it was read");
        done += got;
    }
    return std::nullopt;
}

QString Thousands(qint64 value) {
    // A fixed English (US) locale groups digits with commas whatever the system locale: 12345
    // gives "12,345".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

}  // namespace

QByteArrayView SourceFrame::header() const {
    return QByteArrayView(bytes).first(files::kBlockLength);
}

QByteArrayView SourceFrame::pixels() const {
    return QByteArrayView(bytes).sliced(files::kBlockLength, files::kImageBytes);
}

std::variant<SourceFrame, Skip> ReadSourceFrame(const QString& path) {
    struct stat info {};
    const auto opened = OpenRegular(path, info);
    if (const Skip* skip = std::get_if<Skip>(&opened)) return *skip;
    const Descriptor fd(std::get<int>(opened));

    const qint64 size = info.st_size;
    // The first block tells a file of this program from any other, whatever its length.
    QByteArray header(files::kBlockLength, Qt::Uninitialized);
    // A file shorter than one block is read whole so its first bytes can still be tested: a short
    // text file reports "not a FITS file", and a short FITS file reports "not written by this
    // program".
    const bool wholeBlock = size >= files::kBlockLength;
    if (wholeBlock) {
        if (auto error = ReadAt(fd.get(), header.data(), files::kBlockLength, 0))
            return Skip{*error};
    } else {
        header.resize(size);
        if (auto error = ReadAt(fd.get(), header.data(), size, 0)) return Skip{*error};
    }
    if (!header.startsWith("SIMPLE  =")) return Skip{QStringLiteral("not a FITS file")};
    if (!wholeBlock || !files::HasOurLayout(header))
        return Skip{QStringLiteral("a FITS file not written by this program")};
    // The size is checked only after the layout, so a FITS file of another program is never called
    // damaged; it comes from fstat, before any frame-sized read.
    if (size != files::kFitsFileBytes)
        return Skip{QStringLiteral("damaged: %1 of %2 bytes")
                        .arg(Thousands(size), Thousands(files::kFitsFileBytes))};

    SourceFrame frame;
    frame.bytes.resize(files::kFitsFileBytes);
    // The whole file is read again from offset 0, header included, into exactly kFitsFileBytes. A
    // file grown since fstat has its extra bytes left unread, and a file shrunk gives the "became
    // shorter" reason.
    if (auto error = ReadAt(fd.get(), frame.bytes.data(), files::kFitsFileBytes, 0))
        return Skip{*error};
    // The program always ends its files in blanks; anything else there means the file was
    // changed after it was written.
    const QByteArrayView fill =
        QByteArrayView(frame.bytes).sliced(files::kBlockLength + files::kImageBytes);
    for (char c : fill)
        if (c != ' ') return Skip{QStringLiteral("damaged: the fill after the image is not blank")};
    return frame;
}

std::variant<QByteArray, Skip> ReadRegularTail(const QString& path, qint64 limit) {
    struct stat info {};
    const auto opened = OpenRegular(path, info);
    if (const Skip* skip = std::get_if<Skip>(&opened)) return *skip;
    const Descriptor fd(std::get<int>(opened));
    // A 10,000-byte log with a limit of 4,096 is read from offset 5,904; an empty file gives an
    // empty array and no read.
    const qint64 length = std::min<qint64>(info.st_size, limit);
    QByteArray bytes(length, Qt::Uninitialized);
    if (auto error = ReadAt(fd.get(), bytes.data(), length, info.st_size - length))
        return Skip{*error};
    return bytes;
}

FrameKind KindOf(const QString& object, double exposureSeconds) {
    // Tested before the target, so a 0 s frame named "Dark" or "Flat" is still a bias.
    if (exposureSeconds == 0) return FrameKind::Bias;
    const QString name = core::strStripChar(object, u' ');
    if (name.compare(u"Dark", Qt::CaseInsensitive) == 0) return FrameKind::Dark;
    if (name.compare(u"Flat", Qt::CaseInsensitive) == 0) return FrameKind::Flat;
    if (name.compare(u"Bias", Qt::CaseInsensitive) == 0) return FrameKind::Bias;
    return FrameKind::Light;
}

namespace {

struct KindNames {
    const char* frame;
    const char* imageType;
};

KindNames NamesOf(FrameKind kind) {
    switch (kind) {
        case FrameKind::Dark:
            return {"Dark", "Dark Frame"};
        case FrameKind::Flat:
            return {"Flat", "Flat Field"};
        case FrameKind::Bias:
            return {"Bias", "Bias Frame"};
        case FrameKind::Light:
            break;
    }
    return {"Light", "Light Frame"};
}

}  // namespace

QString ImageTypeOf(FrameKind kind) {
    return QString::fromLatin1(NamesOf(kind).imageType);
}

QString FrameTypeOf(FrameKind kind) {
    return QString::fromLatin1(NamesOf(kind).frame);
}

namespace {

// Three blank- or colon-separated fields, the first with an optional sign.
std::optional<double> ThreeFields(const QString& text, double firstLimit) {
    // Compiled once, on the first call. The field widths bound the text to up to three digits,
    // then two, then two with an optional fraction. The sign is captured apart, so "-00 30 00"
    // still comes out negative.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?)(\\d{1,3})[ :]+(\\d{1,2})[ :]+(\\d{1,2}(?:\\.\\d*)?)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const double first = m.captured(2).toDouble();
    const double minutes = m.captured(3).toDouble();
    const double seconds = m.captured(4).toDouble();
    // A field of 60 or more would belong to the next unit, so it is refused rather than carried
    // over.
    if (minutes >= 60 || seconds >= 60) return std::nullopt;
    const double value = first + minutes / 60 + seconds / 3600;
    if (value > firstLimit) return std::nullopt;
    return m.captured(1) == u"-" ? -value : value;
}

// The start-up texts, kept until the telescope first reports: no position is known.
bool NoPositionYet(const QString& ra, const QString& dec) {
    return ra.trimmed() == u"00 00 00.000" && dec.trimmed() == u"+00 00 00.000";
}

}  // namespace

std::optional<double> HoursToDegrees(const QString& text) {
    const std::optional<double> hours = ThreeFields(text, 24);
    // The sign lies outside ThreeFields' limit, so negative hours are refused here, and exactly 24
    // h too. "05 35 17.30" gives 5 + 35/60 + 17.3/3600 = 5.58814 h, times 15 = 83.822 degrees.
    if (!hours || *hours < 0 || *hours >= 24) return std::nullopt;
    return *hours * 15;
}

std::optional<double> SexagesimalDegrees(const QString& text) {
    return ThreeFields(text, 90);
}

std::variant<Recorded, Skip> ReadRecorded(QByteArrayView header) {
    const auto value = [&](const char* key) {
        // A missing card reads as an empty string, so an absent value goes through the same checks
        // as a blank one.
        return files::CardValue(header, key).value_or(QString());
    };
    Recorded r;
    r.object = value("OBJECT");
    r.telescope = value("TELESCOP");
    r.observer = value("OBSERVER");
    r.observatory = value("OBSERVAT");

    // The exposure-time box as the program wrote it: a FITS number, or in older files the box's
    // text itself (with the system's decimal comma).
    const QString exposure = value("EXPTIME").trimmed();
    // The exposure is checked before the time and date, so a header lacking all three reports the
    // exposure.
    if (exposure.isEmpty()) return Skip{QStringLiteral("no exposure time (EXPTIME)")};
    QString number = exposure;
    number.replace(u'D', u'E');
    bool plain = false;
    r.exposureSeconds = number.toDouble(&plain);
    // Only when the C-locale parse fails is core::LeadingNumber asked, with ',' as its second
    // argument.
    if (!plain) r.exposureSeconds = core::LeadingNumber(exposure, u',');
    if (!std::isfinite(r.exposureSeconds) || r.exposureSeconds < 0)
        return Skip{QStringLiteral("exposure time %1 is not a length of time").arg(exposure)};

    r.timeObs = QTime::fromString(value("TIME-OBS"), QStringLiteral("HH:mm:ss"));
    if (!r.timeObs.isValid()) return Skip{QStringLiteral("no exposure start (TIME-OBS)")};
    r.dateObs = QDate::fromString(value("DATE-OBS"), QStringLiteral("dd/MM/yyyy"));
    if (!r.dateObs.isValid()) return Skip{QStringLiteral("no exposure date (DATE-OBS)")};
    r.saveDate = QDate::fromString(value("DATE"), QStringLiteral("yyyy-MM-dd"));

    bool celsius = false;
    const double temperature = value("TEMPERAT").trimmed().toDouble(&celsius);
    if (celsius && std::isfinite(temperature)) r.chipTemperature = temperature;

    r.raText = value("OBJCTRA");
    r.decText = value("OBJCTDEC");
    // The cleared texts then fail both parses below, so such a frame gets neither coordinate in
    // degrees.
    if (NoPositionYet(r.raText, r.decText)) {
        r.raText.clear();
        r.decText.clear();
    }
    const std::optional<double> ra = HoursToDegrees(r.raText);
    const std::optional<double> dec = SexagesimalDegrees(r.decText);
    if (ra && dec) {
        r.raDegrees = ra;
        r.decDegrees = dec;
    }
    return r;
}

}  // namespace exporting
