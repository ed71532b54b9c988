#include "files/ImageStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <utility>

#include "core/Text.h"
#include "files/FileNaming.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "files/Logs.h"

namespace files {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

ImageStore::ImageStore(core::ProgramState& state, core::MainView& view, core::MessageSink& messages,
                       gpib::Channel& channel, const core::Clock& clock, QString imageRoot,
                       QString dataDir, QString observatoryUrl, FileSystem& fileSystem)
    : m_state(state),
      m_view(view),
      m_messages(messages),
      m_channel(channel),
      m_clock(clock),
      m_imageRoot(QDir::cleanPath(imageRoot)),
      m_dataDir(QDir::cleanPath(dataDir)),
      m_observatoryUrl(std::move(observatoryUrl)),
      m_fileSystem(fileSystem) {}

void ImageStore::TellOnce(bool& told, const QString& text) {
    if (told) return;
    told = true;
    m_messages.Show({QString(), text, core::Message::Icon::Warning});
}

void ImageStore::MakeNightDirectory() {
    m_startDate = m_clock.now().date();
    const QString night = m_imageRoot + u'/' + NightDirectoryName(m_startDate);
    m_view.setDirectory(night);

    QString reason;
    const QFileInfo info(night);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir()) return;
        reason = QStringLiteral("something that is not a directory has that name");
    } else {
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(night).toStdString(), error);
        if (!error) return;
        reason = QString::fromStdString(error.message());
    }
    TellOnce(
        m_directoryProblemTold,
        QStringLiteral("The night directory %1 could not be made: %2.").arg(Shown(night), reason) +
            kCrLf + kCrLf +
            QStringLiteral("Images cannot be saved, and the night log cannot be kept, "
                           "until it exists."));
    // The log lives in the same directory: its failure has just been told.
    m_logProblemTold = true;
}

void ImageStore::StartNightLog() {
    const QDateTime now = m_clock.now();
    const QDate start = m_startDate.isValid() ? m_startDate : now.date();
    m_state.LogPath = m_view.directory() + u'/' + NightLogFileName(start);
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
    m_view.setFilename(ImageFileName(m_view.objectName(), m_state.FileNumber));
}

void ImageStore::NextFreeFileName() {
    m_state.FileNumber = 1;
    int searchesSeen = ++m_searchesStarted;
    QString target = m_view.objectName();
    for (;;) {
        QCoreApplication::processEvents();
        // Work those events posted runs in this round too: a telescope message read from the
        // socket just now is handled that way, and this round must name its target.
        QCoreApplication::sendPostedEvents();
        // The events may have changed the target (and run a nested search, which changed
        // FileNumber): numbering continued from another target would skip free names.
        if (m_searchesStarted != searchesSeen || m_view.objectName() != target) {
            searchesSeen = m_searchesStarted;
            target = m_view.objectName();
            m_state.FileNumber = 1;
        }
        const QString name = ImageFileName(target, m_state.FileNumber);
        m_view.setFilename(name);
        if (!ImageFileExists(m_view.directory(), name)) return;
        ++m_state.FileNumber;
    }
}

QString ImageStore::TakeFirstUntakenName(const QString& directory, const QString& objectName) {
    int number = 1;
    while (NameTaken(directory, ImageFileName(objectName, number))) ++number;
    const QString name = ImageFileName(objectName, number);
    m_state.FileNumber = number;
    m_view.setFilename(name);
    return name;
}

void ImageStore::MakeStarImg() {
    // An empty marker file other programs of the observatory look for; nothing is written to
    // it, so a failure here costs nothing and is not told.
    QDir().mkpath(m_dataDir);
    QFile marker(m_dataDir + QStringLiteral("/star.img"));
    if (!marker.exists()) marker.open(QIODevice::ReadWrite);
}

void ImageStore::ShowSaveStatus(const QString& text) {
    m_view.setStatus(text);
    m_view.setSavingStatus(text);
}

core::Outcome ImageStore::SaveImage() {
    if (m_saveRunning) return core::Error{QStringLiteral("A save is already running.")};
    m_saveRunning = true;

    m_view.NoShowEnable();
    m_view.openSavingWindow();
    ShowSaveStatus(QStringLiteral("Status: Writing File..."));
    m_view.setSavingProgress(25);
    m_channel.WriteGPIB(":J");

    QByteArray buffer(kReadBufferBytes, ' ');
    m_view.setStatus(QStringLiteral("Status: Writing File...."));
    if (m_channel.ReadRaw(buffer) == gpib::CallEnd::Closing) {
        // Closed before the read: no frame came, so there is nothing to write. A frame that was
        // read goes to the disk even when the program closes while it is being named.
        m_saveRunning = false;
        return core::Error{QStringLiteral("The program closed before the image was read.")};
    }
    m_view.setStatus(QStringLiteral("Status: Writing File....."));
    m_view.setSavingProgress(50);
    if (m_state.ibsta < 0)
        m_channel.ShowGPIBError(QStringLiteral("Error reading  . from device during save."));
    ShowSaveStatus(QStringLiteral("Status: Converting to Fits..."));
    m_channel.ShowStatus();

    NextFreeFileName();
    // The search ran pending events: a telescope message may have brought a new target, name
    // and coordinates. Everything the file and its log line carry is read from here on.
    const QDate today = m_clock.now().date();
    const QString directory = m_view.directory();
    const QString object = m_view.objectName();
    const QString exposureText = m_view.exposureTimeText();
    const QTime exposureStart = m_state.ExposureStart;
    const FitsHeaderValues values{object,           today,
                                  exposureStart,    exposureText,
                                  m_observatoryUrl, m_state.ChipTemperature,
                                  m_state.TargetRA, m_state.TargetDEC};

    MakeStarImg();
    const ImageFileResult written = WriteImageFile(
        m_fileSystem, directory, m_view.filename(), FitsHeader(values), buffer,
        [&] { return TakeFirstUntakenName(directory, object); },
        [&](WriteStage stage, qint64 length) {
            const QString text = QString::number(length);
            switch (stage) {
                case WriteStage::Header:
                    m_view.setSavingProgress(75);
                    m_view.setText1(text);
                    m_view.setText2(text);
                    break;
                case WriteStage::Image:
                    m_view.setSavingProgress(100);
                    m_view.setText2(text);
                    break;
                case WriteStage::Fill:
                    m_view.setText2(text);
                    break;
            }
        });

    core::Outcome outcome;
    if (!written.error) {
        m_lastSavedPath = written.path;
        LogSave(SaveLine(today, exposureStart, written.name, exposureText));
        m_view.setStatus(QStringLiteral("Status: Ready"));
    } else {
        const QString reason = QString::fromStdString(written.error.message());
        outcome = core::Error{
            QStringLiteral("The image was NOT saved to %1: %2.").arg(Shown(written.path), reason)};
        // The lost image comes first; a log that fails with it (same directory) comes after.
        m_messages.Show({QString(), outcome->message, core::Message::Icon::Warning});
        LogSave(SaveFailedLine(today, exposureStart, written.name, exposureText, reason));
        m_view.setStatus(QStringLiteral("Status: Save failed"));
    }

    NextFreeFileName();
    m_view.closeSavingWindow();
    m_view.ShowEnable();
    m_saveRunning = false;
    return outcome;
}

}  // namespace files
