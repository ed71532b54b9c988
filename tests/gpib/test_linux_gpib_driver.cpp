/*
 * Loads the fake GPIB library into LinuxGpibDriver and checks that each driver call reaches the
 * library with its arguments intact and then reads the status back. The checks go through the
 * fake's own log and status globals. The fake comes in the builds FAKEGPIB, FAKEGPIB_OLDCOUNT and
 * FAKEGPIB_NOIBWAIT, which cover the complete library, the fallback to ThreadIbcnt and a missing
 * function. A missing library or function leaves the driver with a load error, and every call then
 * fails with ERR and EDVR.
 */
#include <dlfcn.h>

#include <QTest>

#include "gpib/LinuxGpibDriver.h"

using namespace gpib;

namespace {

// The fake library's own record and status, reached through a second handle on it.
class FakeLibrary {
public:
    // dlopen on the path the driver already loaded returns a handle on the same loaded copy, so
    // these pointers see the globals the driver's calls write. If the open fails, the pointers
    // stay null and ready() is false; setStatus and take need ready() to be true.
    explicit FakeLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!m_handle) return;
        m_log = static_cast<char*>(dlsym(m_handle, "fake_gpib_log"));
        m_sta = static_cast<int*>(dlsym(m_handle, "fake_gpib_sta"));
        m_err = static_cast<int*>(dlsym(m_handle, "fake_gpib_err"));
        m_cnt = static_cast<long*>(dlsym(m_handle, "fake_gpib_cnt"));
    }
    ~FakeLibrary() {
        if (m_handle) dlclose(m_handle);
    }
    bool ready() const { return m_log && m_sta && m_err && m_cnt; }
    void setStatus(int sta, int err, long cnt) {
        *m_sta = sta;
        *m_err = err;
        *m_cnt = cnt;
    }
    // Every call since the last take, one per line.
    QStringList take() {
        const QStringList lines = QString::fromLatin1(m_log).split(u'\n', Qt::SkipEmptyParts);
        // The fake appends each record at the string's current end, so a zero in the first byte
        // starts the log afresh.
        m_log[0] = '\0';
        return lines;
    }

private:
    void* m_handle;
    char* m_log = nullptr;
    int* m_sta = nullptr;
    int* m_err = nullptr;
    long* m_cnt = nullptr;
};

// After each call the driver reads status, error and count, in that order.
const QStringList kStatusReads{"ThreadIbsta", "ThreadIberr", "ThreadIbcntl"};

}  // namespace

class TestLinuxGpibDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callsPassThrough() {
        LinuxGpibDriver driver(QStringLiteral(FAKEGPIB));
        QVERIFY2(!driver.loadError(),
                 qPrintable(driver.loadError().value_or(core::Error{}).message));
        FakeLibrary fake(FAKEGPIB);
        QVERIFY(fake.ready());
        // Drops whatever the log held before this test's calls.
        fake.take();

        int ud = 0;
        driver.ibdev(0, 1, 0, T10s, 1, 0, ud);
        QCOMPARE(ud, 7);
        // T10s reaches the library as 13, and the fake's ibdev always gives device 7.
        QCOMPARE(fake.take(), QStringList{"ibdev(0,1,0,13,1,0)"} + kStatusReads);

        driver.ibclr(ud);
        QCOMPARE(fake.take(), QStringList{"ibclr(7)"} + kStatusReads);

        driver.ibwrt(ud, "!A 300", 6);
        QCOMPARE(fake.take(), QStringList{"ibwrt(7,!A 300,6)"} + kStatusReads);

        QByteArray buffer(80, ' ');
        driver.ibrd(ud, buffer.data(), buffer.size());
        QCOMPARE(fake.take(), QStringList{"ibrd(7,80)"} + kStatusReads);
        // The fake copies only the five bytes of "-45.3", and the rest of the buffer keeps its
        // spaces.
        QCOMPARE(buffer, QByteArray("-45.3") + QByteArray(75, ' '));

        driver.ibwait(ud, CMPL);
        QCOMPARE(fake.take(), QStringList{"ibwait(7,256)"} + kStatusReads);
    }

    void statusReadBack_data() {
        QTest::addColumn<int>("ibsta");
        QTest::addColumn<int>("iberr");
        QTest::addColumn<long>("ibcnt");
        QTest::newRow("good write") << int(CMPL) << 0 << 2L;
        QTest::newRow("timeout") << int(ERR | TIMO | CMPL) << int(EABO) << 0L;
        // 442368 needs more than 16 bits, yet it comes back whole in Result, unlike the narrowing
        // StoreStatus applies.
        QTest::newRow("count past 16 bits") << int(END | CMPL) << 0 << 442368L;
    }
    void statusReadBack() {
        QFETCH(int, ibsta);
        QFETCH(int, iberr);
        QFETCH(long, ibcnt);
        LinuxGpibDriver driver(QStringLiteral(FAKEGPIB));
        FakeLibrary fake(FAKEGPIB);
        QVERIFY(fake.ready());
        fake.setStatus(ibsta, iberr, ibcnt);
        QByteArray buffer(16, ' ');
        const Result result = driver.ibrd(7, buffer.data(), buffer.size());
        QCOMPARE(result.ibsta, ibsta);
        QCOMPARE(result.iberr, iberr);
        QCOMPARE(result.ibcnt, ibcnt);
    }

    void olderLibraryCountsWithThreadIbcnt() {
        // This build has no ThreadIbcntl, yet the driver still loads and reads the count through
        // ThreadIbcnt.
        LinuxGpibDriver driver(QStringLiteral(FAKEGPIB_OLDCOUNT));
        QVERIFY(!driver.loadError());
        FakeLibrary fake(FAKEGPIB_OLDCOUNT);
        QVERIFY(fake.ready());
        fake.setStatus(CMPL, 0, 2);
        fake.take();
        QCOMPARE(driver.ibwrt(7, "@T", 2).ibcnt, 2L);
        QCOMPARE(fake.take(),
                 (QStringList{"ibwrt(7,@T,2)", "ThreadIbsta", "ThreadIberr", "ThreadIbcnt"}));
    }

    void loadFailure_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("named");
        QTest::newRow("library missing") << "libgpib-not-here.so.0"
                                         << "libgpib-not-here.so.0";
        // In the build without ibwait, the load error names the one function not found.
        QTest::newRow("function missing") << FAKEGPIB_NOIBWAIT << "ibwait";
    }
    void loadFailure() {
        QFETCH(QString, library);
        QFETCH(QString, named);
        LinuxGpibDriver driver(library);
        QVERIFY(driver.loadError());
        QVERIFY2(driver.loadError()->message.contains(named),
                 qPrintable(driver.loadError()->message));

        int ud = 0;
        QByteArray buffer(80, ' ');
        const Result results[] = {
            driver.ibdev(0, 1, 0, T10s, 1, 0, ud), driver.ibclr(ud), driver.ibwrt(ud, "@T", 2),
            driver.ibrd(ud, buffer.data(), buffer.size()), driver.ibwait(ud, CMPL)};
        // On a load error ibdev sets ud to -1, each call returns ERR, EDVR and a zero count, and
        // ibrd leaves the buffer as it was.
        QCOMPARE(ud, -1);
        for (const Result& result : results) {
            QCOMPARE(result.ibsta, int(ERR));
            QCOMPARE(result.iberr, int(EDVR));
            QCOMPARE(result.ibcnt, 0L);
        }
        QCOMPARE(buffer, QByteArray(80, ' '));
    }
};

QTEST_GUILESS_MAIN(TestLinuxGpibDriver)
#include "test_linux_gpib_driver.moc"
