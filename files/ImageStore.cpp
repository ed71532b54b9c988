#include "files/ImageStore.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/Text.h"
#include "files/DiskGuard.h"
#include "files/FileNaming.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "files/Logs.h"
#include "files/Recovery.h"

namespace files {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

ImageStore::ImageStore(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
                       const core::Clock& clock, std::function<void()> handlePending,
                       QString imageRoot, QString dataDir, QString observatoryUrl,
                       FileSystem& fileSystem, ImageRoot rootPolicy)
    : m_state(state),
      m_view(view),
      m_messages(messages),
      m_clock(clock),
      m_handlePending(std::move(handlePending)),
      m_imageRoot(QDir::cleanPath(imageRoot)),
      m_dataDir(QDir::cleanPath(dataDir)),
      m_observatoryUrl(std::move(observatoryUrl)),
      m_fileSystem(fileSystem),
      m_rootPolicy(rootPolicy),
      m_guard(state, view, fileSystem, m_imageRoot, rootPolicy == ImageRoot::MakeIfMissing) {}

void ImageStore::TellOnce(bool& told, const QString& text) {
    if (told) return;
    told = true;
    m_messages.Show({QString(), text, core::Message::Icon::Warning});
}

void ImageStore::SetNightDirectory(const QString& path) {
    m_state.NightDirectory = path;
    m_view.setDirectory(path);
}

void ImageStore::SetNextFileName(const QString& name) {
    m_state.NextFileName = name;
    m_view.setFilename(name);
}

core::Outcome ImageStore::OpenNightDirectory() {
    const QString night = m_state.NightDirectory;
    const QFileInfo info(night);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir()) return std::nullopt;
        return core::Error{
            QStringLiteral("The night directory %1 could not be made: something that is not a "
                           "directory has that name.")
                .arg(Shown(night))};
    }
    const QFileInfo root(m_imageRoot);
    if (!root.exists() && !root.isSymLink()) {
        if (m_rootPolicy == ImageRoot::MustExist || !QDir().mkdir(m_imageRoot))
            return core::Error{
                QStringLiteral("The image root %1 does not exist; a data disk may not be "
                               "mounted. The night directory %2 is not made without it.")
                    .arg(Shown(m_imageRoot), Shown(night))};
    }
    // One level only: a night directory never brings parents of its own into being.
    if (::mkdir(QFile::encodeName(night).constData(), 0777) != 0)
        return core::Error{QStringLiteral("The night directory %1 could not be made: %2.")
                               .arg(Shown(night), QString::fromLocal8Bit(std::strerror(errno)))};
    return std::nullopt;
}

void ImageStore::MakeNightDirectory() {
    m_startDate = m_clock.now().date();
    SetNightDirectory(m_imageRoot + u'/' + NightDirectoryName(m_startDate));

    const core::Outcome problem = OpenNightDirectory();
    m_nightReady = !problem;
    ShowSaveProblem();
    if (!problem) {
        RecoverLeftovers();
        UpdateDiskSpace();
        return;
    }
    TellOnce(m_directoryProblemTold,
             problem->message + kCrLf + kCrLf +
                 QStringLiteral("Images cannot be saved, and the night log cannot be kept, "
                                "until it exists."));
    // The log lives in the same directory: its failure has just been told.
    m_logProblemTold = true;
}

void ImageStore::RecoverLeftovers() {
    // Every night, not only tonight's: a run killed just before midnight leaves its frame in
    // yesterday's directory.
    QList<std::pair<QString, QDate>> nights;
    for (const QString& name :
         QDir(m_imageRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = m_imageRoot + u'/' + name;
        if (const std::optional<QDate> date = NightOfDirectoryName(name);
            date && HasHiddenImages(path))
            nights.append({path, *date});
    }

    QString text;
    for (const auto& [night, date] : nights) {
        const QString logPath = night + u'/' + NightLogFileName(date);
        const RecoveryResult result = files::RecoverNightDirectory(
            m_fileSystem, night, LoggedFileNames(logPath), m_clock.now(), [&](const QString& line) {
                if (const core::Outcome problem = AppendLogLine(logPath, line))
                    TellOnce(m_logProblemTold, problem->message);
            });
        if (result.recovered.isEmpty() && result.removed.isEmpty() && result.problems.isEmpty())
            continue;
        if (!text.isEmpty()) text += kCrLf + kCrLf;
        text += QStringLiteral("An interrupted save left files in %1.").arg(Shown(night));
        if (!result.recovered.isEmpty())
            text += kCrLf + kCrLf +
                    QStringLiteral("Recovered, complete and now in the night log: ") +
                    result.recovered.join(QStringLiteral(", ")) + u'.';
        if (!result.removed.isEmpty())
            text += kCrLf + kCrLf + QStringLiteral("Removed, incomplete (never saved): ") +
                    result.removed.join(QStringLiteral(", ")) + u'.';
        if (!result.problems.isEmpty())
            text += kCrLf + kCrLf + QStringLiteral("Left as they were: ") +
                    result.problems.join(QStringLiteral("; ")) + u'.';
    }
    m_recoveryReport = text;
}

void ImageStore::ShowRecoveryReport() {
    const QString text = std::exchange(m_recoveryReport, QString());
    if (!text.isEmpty()) m_messages.Show({QString(), text, core::Message::Icon::Warning});
}

void ImageStore::StartNightLog() {
    const QDateTime now = m_clock.now();
    const QDate start = m_startDate.isValid() ? m_startDate : now.date();
    m_state.LogPath = m_state.NightDirectory + u'/' + NightLogFileName(start);
    LogSave(StartLine(now));
}

void ImageStore::LogSave(const QString& line) {
    // Told beside a failed save too, so the text must not say that images are saved.
    if (const core::Outcome problem = AppendLogLine(m_state.LogPath, line))
        TellOnce(m_logProblemTold, problem->message + kCrLf + kCrLf +
                                       QStringLiteral("Saving images does not depend on it, but "
                                                      "the night log will not have their lines."));
}

void ImageStore::ShowCandidateFileName() {
    SetNextFileName(ImageFileName(m_state.ObjectName, m_state.FileNumber));
}

void ImageStore::NextFreeFileName() {
    m_state.FileNumber = 1;
    int searchesSeen = ++m_searchesStarted;
    QString target = m_state.ObjectName;
    QString confirmed;
    for (;;) {
        // A telescope message read from the socket just now is handled here, and this round
        // must name its target.
        m_handlePending();
        // The events may have changed the target (and run a nested search, which changed
        // FileNumber): numbering continued from another target would skip free names.
        if (m_searchesStarted != searchesSeen || m_state.ObjectName != target) {
            searchesSeen = m_searchesStarted;
            target = m_state.ObjectName;
            m_state.FileNumber = 1;
            confirmed.clear();
        }
        const QString directory = m_state.NightDirectory;
        const QString prefix = ImageFilePrefix(target);
        const int indexed = m_names.FirstFree(directory, prefix);
        // The index answers at once; the look at the disk confirms it (a stale index costs a
        // round, never a taken name).
        QString name = FirstFreeName(directory, prefix, indexed, NameHolder::ImageFile);
        if (name.isEmpty()) name = ImageFileName(target, indexed);  // told when the save fails
        QString parsedPrefix;
        int number = indexed;
        ParseImageFileName(name, parsedPrefix, number);
        for (int taken = indexed; taken < number; ++taken)
            m_names.MarkTaken(ImageFileName(target, taken));  // the index was behind the disk
        m_state.FileNumber = number;
        SetNextFileName(name);
        // A second round with the same answer: no event moved the target meanwhile.
        if (name == confirmed) return;
        confirmed = name;
    }
}

QString ImageStore::TakeNextFreeName(const QString& directory, const QString& objectName) {
    const QString name =
        FirstFreeName(directory, ImageFilePrefix(objectName), m_state.FileNumber + 1);
    QString prefix;
    int number = 0;
    if (ParseImageFileName(name, prefix, number)) {
        m_state.FileNumber = number;
        SetNextFileName(name);
    }
    return name;
}

void ImageStore::MakeStarImg() {
    // An empty marker file other programs of the observatory look for; nothing is written to
    // it, so a failure here costs nothing and is not told.
    QDir().mkpath(m_dataDir);
    QFile marker(m_dataDir + QStringLiteral("/star.img"));
    if (!marker.exists()) marker.open(QIODevice::ReadWrite);
}

core::Outcome ImageStore::FailBeforeReading(const QString& reason) {
    // Without a night directory every later save fails the same way.
    const core::Outcome outcome = core::Error{
        .message = QStringLiteral("The image was NOT saved to %1: %2")
                       .arg(Shown(m_state.NightDirectory + u'/' + m_state.NextFileName), reason),
        .lasting = true};
    // The line first, so that it stands beside the box.
    ShowSaveProblem();
    m_messages.Show({QString(), outcome->message, core::Message::Icon::Warning});
    m_view.setStatus(QStringLiteral("Status: Save failed"));
    return outcome;
}

std::optional<qint64> ImageStore::FramesThatFit() {
    return m_guard.FramesThatFit();
}

void ImageStore::UpdateDiskSpace(bool frameDone) {
    m_guard.UpdateDiskSpace(frameDone);
}

bool ImageStore::ShowSaveProblem() {
    return m_guard.ShowSaveProblem(m_nightReady);
}

void ImageStore::WatchSaveProblem() {
    m_guard.WatchSaveProblem(m_nightReady);
}

core::Outcome ImageStore::BeginSave() {
    if (m_saveRunning) return core::Error{QStringLiteral("A save is already running.")};
    if (!m_nightReady) {
        // The image root may have come back (a disk mounted since start-up).
        if (const core::Outcome problem = OpenNightDirectory())
            return FailBeforeReading(problem->message);
        m_nightReady = true;
    }
    m_saveRunning = true;
    UpdateDiskSpace();
    ShowSaveProblem();
    return std::nullopt;
}

core::Outcome ImageStore::SaveFrame(core::Frame frame,
                                    const std::function<void(WriteStage, qint64)>& progress) {
    NextFreeFileName();
    // The search ran pending events: a telescope message may have brought a new target, name
    // and coordinates. Everything the file and its log line carry is read from here on.
    const QDate today = m_clock.now().date();
    const QString directory = m_state.NightDirectory;
    const QString object = m_state.ObjectName;
    const QString& exposureText = frame.exposureTimeText;
    const QTime exposureStart = frame.exposureStart;
    // DATE-OBS and the log line carry the date of the reading that gave TIME-OBS, so a frame
    // begun before midnight and saved after it is not dated a day late.
    const QDate exposureDate = frame.exposureDate.isValid() ? frame.exposureDate : today;
    const FitsHeaderValues values{.object = object,
                                  .saveDate = today,
                                  .exposureDate = exposureDate,
                                  .exposureStart = exposureStart,
                                  .exposureText = exposureText,
                                  .observatoryUrl = m_observatoryUrl,
                                  .chipTemperature = frame.chipTemperature,
                                  .targetRa = m_state.TargetRA,
                                  .targetDec = m_state.TargetDEC};

    MakeStarImg();
    const ImageFileResult written = WriteImageFile(
        m_fileSystem, directory, m_state.NextFileName, FitsHeader(values), frame.buffer,
        [&] { return TakeNextFreeName(directory, object); }, progress,
        // The frame stands complete under its name: its line goes in before the hidden name is
        // dropped, so no run can end with the one and not the other.
        [&](const ImageFileResult& named) {
            LogSave(SaveLine(exposureDate, exposureStart, named.name, exposureText));
            if (frame.incomplete())
                LogSave(IncompleteLine(m_clock.now(), named.name, frame.bytesReceived));
        });

    core::Outcome outcome;
    if (!written.error) {
        m_lastSavedPath = written.path;
        // Fill passed off as light would mislead every measure made on the frame.
        m_view.setStatus(frame.incomplete() ? QStringLiteral("Status: Image incomplete")
                                            : QStringLiteral("Status: Ready"));
        if (written.directoryError)
            m_messages.Show(
                {QString(),
                 QStringLiteral("The image was saved to %1, but its directory could not be "
                                "flushed to the disk (%2): it may not survive a power cut.")
                     .arg(Shown(written.path),
                          QString::fromStdString(written.directoryError.message())),
                 core::Message::Icon::Warning});
    } else {
        const QString reason = QString::fromStdString(written.error.message());
        const std::error_code& error = written.error;
        outcome = core::Error{.message = QStringLiteral("The image was NOT saved to %1: %2.")
                                             .arg(Shown(written.path), reason),
                              .lasting = error == std::errc::no_space_on_device ||
                                         error == std::errc::read_only_file_system ||
                                         error == std::errc::permission_denied ||
                                         error == std::errc::no_such_file_or_directory ||
                                         error == std::errc::filename_too_long};
        ShowSaveProblem();  // beside the box
        // The lost image comes first; a log that fails with it (same directory) comes after.
        m_messages.Show({QString(), outcome->message, core::Message::Icon::Warning});
        LogSave(SaveFailedLine(exposureDate, exposureStart, written.name, exposureText, reason));
        m_view.setStatus(QStringLiteral("Status: Save failed"));
    }

    NextFreeFileName();
    UpdateDiskSpace(true);
    ShowSaveProblem();
    m_saveRunning = false;
    return outcome;
}

}  // namespace files
