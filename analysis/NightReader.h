#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "analysis/NightSeries.h"

class QThread;

namespace analysis {

class FrameCache;

// Reads the night directory's frames for the graph without holding up the program: the list of
// FITS files is shared out over two worker threads (the machine's two cores), each reading and
// measuring its files one by one and only handing back plain records (queued to this object's
// thread). A file already measured in this run (the same device, inode, size and modification
// time) is taken from the cache instead of being read again. Frames the night log marks as
// incomplete are handed back so marked. It touches no other object and writes nothing, so a
// save or an exposure never waits for it. Each start() is numbered; the signals carry the
// number so that records of an earlier directory can be told apart.
class NightReader : public QObject {
    Q_OBJECT
public:
    // `cache` (not owned) outlives the reader; by default the program's one cache.
    explicit NightReader(QObject* parent = nullptr, FrameCache* cache = nullptr);
    // Stops the workers and waits for them: at most for the file each is reading.
    ~NightReader() override;

    // Stops any running read and starts on `directory` (files *.fit, *.fits, *.fts and
    // their .fz forms), leaving out the paths in `known` (as NightSeries::pathOf gives them).
    // Returns the number of this read.
    int start(const QString& directory, const QSet<QString>& known = {});
    // Tells the workers to pick up no further file and returns at once; what they hand back
    // from now on carries a read number that is no longer current.
    void stop();
    bool running() const;
    // Waits until every worker has ended (stop() first, or the read runs to its end).
    void wait();
    // Files read from the disk (not from the cache) since this reader was made.
    int filesRead() const { return m_filesRead.load(); }

Q_SIGNALS:
    // Emitted from the workers; connect with the default connection to receive in this thread.
    // finished() comes once, after the last worker is done.
    void measured(int read, const analysis::FrameRecord& record);
    void finished(int read);
    // One worker is done (internal: counted in this object's thread).
    void workerDone(int read);

private:
    FrameCache* m_cache;
    std::vector<std::unique_ptr<QThread>> m_threads;
    int m_read = 0;
    int m_working = 0;
    std::atomic<int> m_filesRead = 0;
};

}  // namespace analysis
