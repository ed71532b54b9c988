#include "analysis/NightReader.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <exception>

#include "analysis/FrameCache.h"
#include "analysis/NightLog.h"

namespace analysis {

namespace {

constexpr int kWorkers = 2;

}  // namespace

NightReader::NightReader(QObject* parent, FrameCache* cache)
    : QObject(parent), m_cache(cache ? cache : &FrameCache::shared()) {
    qRegisterMetaType<analysis::FrameRecord>();
    connect(this, &NightReader::workerDone, this, [this](int read) {
        if (read == m_read && --m_working == 0) Q_EMIT finished(read);
    });
}

NightReader::~NightReader() {
    stop();
    wait();
}

int NightReader::start(const QString& directory, const QSet<QString>& known) {
    stop();
    // Workers of an earlier read that have ended are let go; one still finishing its file
    // is left to end on its own.
    std::erase_if(m_threads, [](const std::unique_ptr<QThread>& t) { return t->isFinished(); });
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
    m_working = kWorkers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        QStringList paths;
        for (qsizetype i = worker; i < unknown.size(); i += kWorkers) paths << unknown[i];
        m_threads.emplace_back(QThread::create([this, read, paths, directory] {
            const QSet<QString> incomplete = nightlog::incompleteFrames(directory);
            for (const QString& path : paths) {
                if (QThread::currentThread()->isInterruptionRequested()) return;
                const auto identity = FileIdentity::of(path);
                if (!identity) continue;  // gone, or not a regular file
                std::optional<FrameRecord> record = m_cache->find(*identity);
                if (!record) {
                    ++m_filesRead;
                    try {
                        record = FrameRecord::measure(path);
                    } catch (const std::exception&) {
                        // Whatever a file does costs that file, never the program.
                    }
                    if (!record) continue;
                    m_cache->keep(*identity, *record);
                }
                record->path = path;
                record->incomplete = incomplete.contains(QFileInfo(path).fileName());
                Q_EMIT measured(read, *record);
            }
            Q_EMIT workerDone(read);
        }));
        m_threads.back()->start();
    }
    return read;
}

void NightReader::stop() {
    for (auto& thread : m_threads) thread->requestInterruption();
    m_working = 0;
}

void NightReader::wait() {
    for (auto& thread : m_threads) thread->wait();
}

bool NightReader::running() const {
    return m_working > 0;
}

}  // namespace analysis
