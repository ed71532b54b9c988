#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

#include "preview/NightSeries.h"

class QThread;

namespace preview {

// Reads the night directory's frames for the graph without holding up the program: the list of
// FITS files is shared out over two worker threads (the machine's two cores), each reading and
// measuring its files one by one and only handing back plain records (queued to this object's
// thread). It touches no other object and writes
// nothing, so a save or an exposure never waits for it. Each start() is numbered; the
// signals carry the number so that records of an earlier directory can be told apart.
class NightReader : public QObject {
    Q_OBJECT
public:
    explicit NightReader(QObject* parent = nullptr);
    // Stops the worker: waits at most for the file it is reading.
    ~NightReader() override;

    // Stops any running read and starts on `directory` (files *.fit, *.fits, *.fts and
    // their .fz forms), leaving out the paths in `known` (as NightSeries::pathOf gives them).
    // Returns the number of this read.
    int start(const QString& directory, const QSet<QString>& known = {});
    void stop();
    bool running() const;

Q_SIGNALS:
    // Emitted from the workers; connect with the default connection to receive in this thread.
    // finished() comes once, after the last worker is done.
    void measured(int read, const preview::FrameRecord& record);
    void finished(int read);
    // One worker is done (internal: counted in this object's thread).
    void workerDone(int read);

private:
    std::vector<std::unique_ptr<QThread>> m_threads;
    int m_read = 0;
    int m_working = 0;
};

}  // namespace preview
