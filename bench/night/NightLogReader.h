#pragma once
// The window program's night as it lands on the disk: the night directory under the image root
// (the only one there), its night log read as it grows, and the checks of the finished series
// against both. Save lines are recognised by the program's own reader (files/Logs.h).

#include <QString>
#include <QStringList>

namespace bench {

class NightLogReader {
public:
    explicit NightLogReader(QString imageRoot) : m_root(std::move(imageRoot)) {}

    // Reads the lines the night log has gained since the last call (finding the night
    // directory first).
    void Read();
    // The night log has its first line: the program's start-up is over.
    bool started() const { return m_started; }
    // The file names of the save lines so far, in order.
    const QStringList& saved() const { return m_saved; }
    // Lines that are neither a save line nor the program's start.
    const QStringList& otherLines() const { return m_other; }

    struct Check {
        int count = 0;
        QString first, last;
        QStringList problems;  // empty when the check passed
    };
    // The night directory holds NAME_1.fit to NAME_frames.fit of one target, each a whole frame,
    // and nothing else but the night log.
    Check CheckFiles(int frames) const;
    // The log has `frames` save lines, each for a different file, each of a file in the
    // directory.
    Check CheckLog(int frames) const;

private:
    QString m_root;
    QString m_directory;
    QString m_log;
    qint64 m_offset = 0;
    QByteArray m_partial;
    bool m_started = false;
    QStringList m_saved;
    QStringList m_other;
};

}  // namespace bench
