#include <QTest>

#include "gpib/Channel.h"

using namespace gpib;

class TestGpibReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lines between the prompt and the closing "I'm quitting!".
    void reportLines_data() {
        QTest::addColumn<int>("ibsta");
        QTest::addColumn<int>("iberr");
        QTest::addColumn<long>("ibcnt");
        QTest::addColumn<QStringList>("lines");
        // ibsta prints as &H and uppercase hex without leading zeros, then each named bit with a
        // leading space, in the order shown by the "every bit" row.
        QTest::newRow("read timeout") << 0xC100 << int(EABO) << 0L
                                      << QStringList{"ibsta = &HC100 < ERR TIMO CMPL>",
                                                     "iberr = EABO <Op. aborted>", "ibcnt = 0x0"};
        // With ERR clear, iberr shows as a bare number after two spaces. This holds even for a
        // known code such as EABO, which is 6.
        QTest::newRow("good write shows the code as a number")
            << 0x0100 << 0 << 2L
            << QStringList{"ibsta = &H100 < CMPL>", "iberr =  0", "ibcnt = 0x2"};
        QTest::newRow("good status keeps a stale code")
            << 0x0100 << int(EABO) << 0L
            << QStringList{"ibsta = &H100 < CMPL>", "iberr =  6", "ibcnt = 0x0"};
        // 442368 is 0x6C000. Only its low 16 bits, 0xC000, survive StoreStatus, so that is the
        // count shown.
        QTest::newRow("whole image counted")
            << 0x2100 << 0 << 442368L
            << QStringList{"ibsta = &H2100 < END CMPL>", "iberr =  0", "ibcnt = 0xC000"};
        QTest::newRow("no listener")
            << 0x8000 << int(ENOL) << 0L
            << QStringList{"ibsta = &H8000 < ERR>", "iberr = ENOL <No Listener>", "ibcnt = 0x0"};
        // With ERR set, a code with no table entry, here 9, leaves out the iberr line entirely.
        QTest::newRow("code outside the table adds no line")
            << 0x8000 << 9 << 0L << QStringList{"ibsta = &H8000 < ERR>", "ibcnt = 0x0"};
        // 0x8600 adds the 0x0400 and 0x0200 bits, which have no names, so only ERR appears between
        // the brackets.
        QTest::newRow("bits without names show only in the number")
            << 0x8600 << int(EDVR) << 0L
            << QStringList{"ibsta = &H8600 < ERR>", "iberr = EDVR <DOS Error>", "ibcnt = 0x0"};
        // All sixteen bits yield fourteen names, since the two unnamed bits are skipped. An ibcnt
        // of -1 narrows to 0xFFFF.
        QTest::newRow("every bit in table order")
            << 0xFFFF << int(ETAB) << -1L
            << QStringList{
                   "ibsta = &HFFFF < ERR TIMO END SRQI RQS CMPL LOK REM CIC ATN TACS "
                   "LACS DTAS DCAS>",
                   "iberr = ETAB <Table overflow>", "ibcnt = 0xFFFF"};
        // With no bit set, the brackets are empty, with no space inside.
        QTest::newRow("nothing set")
            << 0 << 0 << 0L << QStringList{"ibsta = &H0 <>", "iberr =  0", "ibcnt = 0x0"};
    }
    void reportLines() {
        QFETCH(int, ibsta);
        QFETCH(int, iberr);
        QFETCH(long, ibcnt);
        QFETCH(QStringList, lines);
        core::ProgramState state;
        StoreStatus(state, {ibsta, iberr, ibcnt});

        const QString prompt = QStringLiteral("Error writing to device.");
        const QString tail = QStringLiteral("\r\rI'm quitting!");
        const QString text = GpibErrorText({prompt, state.ibsta, state.iberr, state.ibcnt});
        QVERIFY(text.startsWith(prompt + QStringLiteral("\r\n")));
        QVERIFY(text.endsWith(tail));
        // Skips the prompt and its CR LF, then cuts the tail, leaving only the lines the table row
        // lists.
        const QString middle = text.mid(prompt.size() + 2).chopped(tail.size());
        QCOMPARE(middle.split(QStringLiteral("\r\n")), lines);
    }

    void wholeReportText() {
        QCOMPARE(GpibErrorText({QStringLiteral("Error reading from device."), qint16(0xC100),
                                qint16(EABO), 0}),
                 QStringLiteral("Error reading from device.\r\n"
                                "ibsta = &HC100 < ERR TIMO CMPL>\r\n"
                                "iberr = EABO <Op. aborted>\r\n"
                                "ibcnt = 0x0\r\r"
                                "I'm quitting!"));
    }

    // The one-line form a front end that keeps running tells its clients: no "I'm quitting!".
    void summaryOnOneLine() {
        // iberr 2 is ENOL, named because ERR is set.
        QCOMPARE(FailureSummary({.prompt = QStringLiteral("Error clearing device."),
                                 .ibsta = qint16(0x8000),
                                 .iberr = 2,
                                 .ibcnt = 0}),
                 QStringLiteral("Error clearing device.; ibsta = &H8000 < ERR>; "
                                "iberr = ENOL <No Listener>; ibcnt = 0x0"));
    }

    void storeStatus_data() {
        QTest::addColumn<int>("ibsta");
        QTest::addColumn<int>("iberr");
        QTest::addColumn<long>("ibcnt");
        QTest::addColumn<int>("storedSta");
        QTest::addColumn<int>("storedCnt");
        // Values are stored as signed 16-bit numbers: 0xC100 becomes -16128 and 0x8000 becomes
        // -32768. Counts keep their low 16 bits, so 442368 (0x6C000) becomes 0xC000, which is
        // -16384, and 65535 becomes -1. 0x2100 and 80 fit unchanged.
        QTest::newRow("image read") << 0x2100 << 0 << 442368L << 8448 << -16384;
        QTest::newRow("timeout is negative") << 0xC100 << 6 << 0L << -16128 << 0;
        QTest::newRow("error bit alone") << 0x8000 << 2 << 0L << -32768 << 0;
        QTest::newRow("reply") << 0x2100 << 0 << 80L << 8448 << 80;
        QTest::newRow("count of 65535") << 0x0100 << 0 << 65535L << 256 << -1;
    }
    void storeStatus() {
        QFETCH(int, ibsta);
        QFETCH(int, iberr);
        QFETCH(long, ibcnt);
        QFETCH(int, storedSta);
        QFETCH(int, storedCnt);
        core::ProgramState state;
        StoreStatus(state, {ibsta, iberr, ibcnt});
        QCOMPARE(int(state.ibsta), storedSta);
        // iberr is stored unchanged in every row.
        QCOMPARE(int(state.iberr), iberr);
        QCOMPARE(int(state.ibcnt), storedCnt);
    }
};

QTEST_GUILESS_MAIN(TestGpibReport)
#include "test_gpib_report.moc"
