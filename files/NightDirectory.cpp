/*
 * Makes tonight's directory, one level, under the image root, and keeps in m_ready whether it
 * stands. At start-up it recovers frames that interrupted saves left under hidden names in any
 * night directory, and keeps a report to show later. MakeNightDirectory sets the start date and
 * m_state.NightDirectory, which Open and MakeOneLevel then read. Open only tries again while the
 * directory is not ready, and shows nothing. A failure is shown to the operator once, and the
 * night log is told it has already been reported.
 */
#include "files/NightDirectory.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/FileNaming.h"
#include "files/Logs.h"
#include "files/Recovery.h"

namespace files {

namespace {

// CR LF separates the paragraphs of the messages built below.
const QString kCrLf = QStringLiteral("\r\n");

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

NightDirectory::NightDirectory(core::ProgramState& state, FilesView& view,
                               core::MessageSink& messages, const core::Clock& clock,
                               FileSystem& fileSystem, QString imageRoot, ImageRoot rootPolicy,
                               NightLog& log, DiskGuard& guard)
    : m_state(state),
      m_view(view),
      m_messages(messages),
      m_clock(clock),
      m_fileSystem(fileSystem),
      m_imageRoot(std::move(imageRoot)),
      m_rootPolicy(rootPolicy),
      m_log(log),
      m_guard(guard) {}

// Acts on whatever m_state.NightDirectory holds at the time of the call.
core::Outcome NightDirectory::MakeOneLevel() {
    const QString night = m_state.NightDirectory;
    const QFileInfo info(night);
    // isSymLink catches a dangling link, which exists() reports as absent. isDir follows links, so
    // such a link is then refused as not a directory.
    if (info.exists() || info.isSymLink()) {
        if (info.isDir()) return std::nullopt;
        return core::Error{
            QStringLiteral("The night directory %1 could not be made: something that is not a "
                           "directory has that name.")
                .arg(Shown(night))};
    }
    const QFileInfo root(m_imageRoot);
    // A dangling link in the root's place counts as present. The mkdir below then fails and gives
    // the system's reason.
    if (!root.exists() && !root.isSymLink()) {
        // MustExist refuses outright. MakeIfMissing makes only the root itself with mkdir, so a
        // root whose parent is missing still fails.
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
    // Success, including when the directory already stood.
    return std::nullopt;
}

core::Outcome NightDirectory::Open() {
    // Once ready, the directory is never checked on disk here again.
    if (m_ready) return std::nullopt;
    const core::Outcome problem = MakeOneLevel();
    m_ready = !problem;
    return problem;
}

void NightDirectory::MakeNightDirectory() {
    // The date is taken once per call, so a run that goes past midnight keeps its start-up night.
    m_startDate = m_clock.now().date();
    m_state.NightDirectory = m_imageRoot + u'/' + NightDirectoryName(m_startDate);
    m_view.setDirectory(m_state.NightDirectory);

    const core::Outcome problem = MakeOneLevel();
    m_ready = !problem;
    // The guard is told the directory's state before recovery runs.
    m_guard.ShowSaveProblem(m_ready);
    if (!problem) {
        // Recovery runs only when tonight's directory could be made.
        RecoverLeftovers();
        m_guard.UpdateDiskSpace();
        return;
    }
    // The warning is shown at most once for this instance, however often the directory fails.
    if (!m_problemTold) {
        m_problemTold = true;
        m_messages.Show({QString(),
                         problem->message + kCrLf + kCrLf +
                             QStringLiteral("Images cannot be saved, and the night log cannot be "
                                            "kept, until it exists."),
                         core::Message::Icon::Warning});
    }
    // The log lives in the same directory: its failure has just been told.
    m_log.ProblemTold();
}

void NightDirectory::RecoverLeftovers() {
    // Every night, not only tonight's: a run killed just before midnight leaves its frame in
    // yesterday's directory.
    QList<std::pair<QString, QDate>> nights;
    // Nights are visited in name order, so the report lists them in that order.
    for (const QString& name :
         QDir(m_imageRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = m_imageRoot + u'/' + name;
        // Only names that parse as a night directory, and that hold hidden images, are recovered.
        if (const std::optional<QDate> date = NightOfDirectoryName(name);
            date && HasHiddenImages(path))
            nights.append({path, *date});
    }

    QString text;
    for (const auto& [night, date] : nights) {
        // Each night is checked against its own log, named from that night's date, and its
        // recovered lines go to that same log.
        const QString logPath = night + u'/' + NightLogFileName(date);
        const RecoveryResult result = files::RecoverNightDirectory(
            m_fileSystem, night, LoggedFileNames(logPath), m_clock.now(),
            [&](const QString& line) { m_log.AppendTo(logPath, line); });
        // A night where recovery recovered, removed and left nothing adds no paragraph.
        if (result.recovered.isEmpty() && result.removed.isEmpty() && result.problems.isEmpty())
            continue;
        // A blank line separates the paragraphs of different nights.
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
    // The report replaces any earlier one and waits for ShowRecoveryReport.
    m_recoveryReport = text;
}

void NightDirectory::ShowRecoveryReport() {
    // std::exchange clears the report, so it is shown once only, and a later call shows nothing.
    const QString text = std::exchange(m_recoveryReport, QString());
    if (!text.isEmpty()) m_messages.Show({QString(), text, core::Message::Icon::Warning});
}

}  // namespace files
