/*
 * Runs one numbered read of a directory at a time on kWorkers threads. start stops any earlier
 * read and splits the files not yet known between the workers; each worker emits measured for
 * every file it could read and workerDone at its end. The constructor's handler counts workerDone
 * for the current read only and emits finished when the count reaches zero.
 */
#include "preview/NightReader.h"

#include <QDir>
#include <QThread>
#include <exception>

namespace preview {

namespace {

constexpr int kWorkers = 2;

}  // namespace

NightReader::NightReader(QObject* parent) : QObject(parent) {
    // Registered so that FrameRecord can travel in signals queued from the worker threads.
    qRegisterMetaType<preview::FrameRecord>();
    connect(this, &NightReader::workerDone, this, [this](int read) {
        // A workerDone of an earlier read is passed over, since stop() has already reset the
        // count.
        if (read == m_read && --m_working == 0) Q_EMIT finished(read);
    });
}

NightReader::~NightReader() {
    stop();
}

int NightReader::start(const QString& directory, const QSet<QString>& known) {
    stop();
    const int read = ++m_read;
    // Listing a directory of a thousand names takes about a millisecond.
    const QStringList names = QDir(directory).entryList(
        {QStringLiteral("*.fit"), QStringLiteral("*.fits"), QStringLiteral("*.fts"),
         QStringLiteral("*.fit.fz"), QStringLiteral("*.fits.fz"), QStringLiteral("*.fz")},
        QDir::Files | QDir::Readable, QDir::Name);
    QStringList unknown;
    for (const QString& name : names) {
        const QString path = NightSeries::pathOf(directory, name);
        if (!known.contains(path)) unknown << path;
    }
    // Both workers start even with nothing to read, so finished still comes.
    m_working = kWorkers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        QStringList paths;
        // Round robin: with five files, worker 0 gets the first, third and fifth, and worker 1 the
        // second and fourth.
        for (qsizetype i = worker; i < unknown.size(); i += kWorkers) paths << unknown[i];
        m_threads.emplace_back(QThread::create([this, read, paths] {
            for (const QString& path : paths) {
                if (QThread::currentThread()->isInterruptionRequested()) return;
                // Reading never throws; measuring may run out of memory, which costs the file.
                try {
                    if (auto record = FrameRecord::measure(path)) Q_EMIT measured(read, *record);
                } catch (const std::exception&) {
                }
            }
            Q_EMIT workerDone(read);
        }));
        m_threads.back()->start();
    }
    return read;
}

void NightReader::stop() {
    // Every thread is asked to stop before any is waited on, so they finish their current files
    // together.
    for (auto& thread : m_threads) thread->requestInterruption();
    for (auto& thread : m_threads) thread->wait();
    m_threads.clear();
    m_working = 0;
}

bool NightReader::running() const {
    return m_working > 0;
}

}  // namespace preview
