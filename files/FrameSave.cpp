#include "files/FrameSave.h"

#include <QDir>
#include <QFile>
#include <utility>

#include "files/FileNaming.h"
#include "files/FitsHeader.h"
#include "files/Logs.h"

namespace files {

namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

FrameSave::FrameSave(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
                     const core::Clock& clock, FileSystem& fileSystem, QString dataDir,
                     QString observatoryUrl, Parts parts)
    : m_state(state),
      m_view(view),
      m_messages(messages),
      m_clock(clock),
      m_fileSystem(fileSystem),
      m_dataDir(std::move(dataDir)),
      m_observatoryUrl(std::move(observatoryUrl)),
      m_parts(parts) {}

void FrameSave::ShowSaveProblem() {
    m_parts.guard.ShowSaveProblem(m_parts.night.ready());
}

QString FrameSave::TakeNextFreeName(const QString& directory, const QString& objectName) {
    const QString name =
        FirstFreeName(directory, ImageFilePrefix(objectName), m_state.FileNumber + 1);
    QString prefix;
    int number = 0;
    if (ParseImageFileName(name, prefix, number)) {
        m_state.FileNumber = number;
        m_parts.names.SetNextFileName(name);
    }
    return name;
}

void FrameSave::MakeStarImg() {
    // An empty marker file other programs of the observatory look for; nothing is written to
    // it, so a failure here costs nothing and is not told.
    QDir().mkpath(m_dataDir);
    QFile marker(m_dataDir + QStringLiteral("/star.img"));
    if (!marker.exists()) marker.open(QIODevice::ReadWrite);
}

core::Outcome FrameSave::FailBeforeReading(const QString& reason) {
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

core::Outcome FrameSave::BeginSave() {
    if (m_saveRunning) return core::Error{QStringLiteral("A save is already running.")};
    if (const core::Outcome problem = m_parts.night.Open())
        return FailBeforeReading(problem->message);
    m_saveRunning = true;
    m_parts.guard.UpdateDiskSpace();
    ShowSaveProblem();
    return std::nullopt;
}

core::Outcome FrameSave::SaveFrame(core::Frame frame,
                                   const std::function<void(WriteStage, qint64)>& progress) {
    m_parts.names.NextFreeFileName();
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
            m_parts.log.Append(SaveLine(exposureDate, exposureStart, named.name, exposureText));
            if (frame.incomplete())
                m_parts.log.Append(IncompleteLine(m_clock.now(), named.name, frame.bytesReceived));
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
        m_parts.log.Append(
            SaveFailedLine(exposureDate, exposureStart, written.name, exposureText, reason));
        m_view.setStatus(QStringLiteral("Status: Save failed"));
    }

    m_parts.names.NextFreeFileName();
    m_parts.guard.UpdateDiskSpace(true);
    ShowSaveProblem();
    m_saveRunning = false;
    return outcome;
}

}  // namespace files
