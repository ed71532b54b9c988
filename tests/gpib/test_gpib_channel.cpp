/*
 * Drives a gpib::Channel over the simulated controller and checks what each call leaves behind:
 * the status line in the fake view, the boxes raised through BusErrorReport, the fields of
 * ProgramState and the commands the simulator received. Each test builds its own Rig, which opens
 * board 0 address 1 before the test body runs. An absent simulator lets that open succeed, while
 * later clear, write and read calls fail and each raises its own report. CountingDriver wraps the
 * simulator so a test can count how many calls reached it.
 */
#include <QRegularExpression>
#include <QTest>

#include "CountingDriver.h"
#include "FakeView.h"
#include "RecordingMessages.h"
#include "VirtualClock.h"
#include "gpib/Channel.h"
#include "gpib/SimDriver.h"
#include "ui/BusErrorReport.h"

using namespace gpib;

namespace {

// A channel over the simulated controller, its time-outs on virtual time.
struct Rig {
    // The simulator is handed to CountingDriver as its owner, while sim keeps a plain pointer for
    // reading back what it received. clock must already exist here, which its place before sim in
    // the member list ensures.
    explicit Rig(bool absent = false)
        : sim(new SimDriver(SimSettings{.absent = absent}, clock)),
          driver(std::unique_ptr<Driver>(sim)),
          channel(driver, state, view, busErrors, lifetime) {
        // Board 0, address 1. This open is the single driver call the closing test expects to find
        // counted.
        channel.OpenDevice(0, 1);
    }
    // Parses the number after the "GPIB Status: " prefix. An error status such as ERR|TIMO|CMPL is
    // stored as a negative 16-bit value, so it reads back below zero.
    int shownStatus() const {
        return view.txtGPIBStatus.mid(QStringLiteral("GPIB Status: ").size()).toInt();
    }
    VirtualClock clock;
    SimDriver* sim;
    CountingDriver driver;
    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    // Declared, with lifetime, ahead of channel so that both exist before the channel is given
    // references to them.
    ui::BusErrorReport busErrors{messages};
    core::Lifetime lifetime;
    Channel channel;
};

}  // namespace

class TestGpibChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 256 is the CMPL bit alone, the status of a write the simulator accepted.
    void goodWriteShowsStatus256() {
        Rig rig;
        rig.channel.WriteGPIB("!A10");
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 256"));
        QCOMPARE(rig.messages.shown.size(), 0);
        QCOMPARE(rig.sim->received(), QList<QByteArray>{"!A10"});
    }

    void temperatureReplyStartsTheText() {
        Rig rig;
        rig.channel.WriteGPIB("@T");
        const QString reply = rig.channel.ReadGPIB();
        // The five characters of the temperature, -45.1 to -45.5, are followed by 75 spaces that
        // fill the reply out to kReplyLength. ibcnt counts only the five bytes that came back.
        QCOMPARE(reply.size(), kReplyLength);
        QVERIFY2(QRegularExpression(QStringLiteral("^-45\\.[1-5] {75}$")).match(reply).hasMatch(),
                 qPrintable(reply));
        QCOMPARE(rig.messages.shown.size(), 0);
        QCOMPARE(rig.state.ibcnt, qint16(5));
        QCOMPARE(rig.state.ibsta, qint16(CMPL | END));
    }

    void readTimeoutGivesBlanksAndOneReport() {
        Rig rig;
        // With no command written first, the simulator has nothing to answer, so the read times
        // out. The reply is still kReplyLength blanks, and the box lists ERR, TIMO and EABO.
        const QString reply = rig.channel.ReadGPIB();
        QCOMPARE(reply, QString(kReplyLength, u' '));
        QCOMPARE(rig.messages.shown.size(), 1);
        const core::Message& box = rig.messages.shown.first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, core::Message::Icon::Warning);
        QVERIFY(box.text.startsWith(QStringLiteral("Error reading from device.\r\n")));
        QVERIFY(box.text.contains(QStringLiteral(" ERR")));
        QVERIFY(box.text.contains(QStringLiteral(" TIMO")));
        QVERIFY(box.text.contains(QStringLiteral("iberr = EABO <Op. aborted>")));
        QVERIFY(rig.shownStatus() < 0);
    }

    void absentController() {
        Rig rig(true);
        QVERIFY(rig.state.CameraDevice > 0);
        QCOMPARE(rig.messages.shown.size(), 0);  // the open itself works

        rig.channel.ClearDevice();
        rig.channel.WriteGPIB("@T");
        rig.channel.ReadGPIB();
        const QStringList texts = rig.messages.texts();
        // Each failing call raises its own box, in call order; only the write's text is checked
        // for ENOL.
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].startsWith(QStringLiteral("Error clearing device.\r\n")));
        QVERIFY(texts[1].startsWith(QStringLiteral("Error writing to device.\r\n")));
        QVERIFY(texts[1].contains(QStringLiteral("iberr = ENOL <No Listener>")));
        QVERIFY(texts[2].startsWith(QStringLiteral("Error reading from device.\r\n")));
        QVERIFY(rig.shownStatus() < 0);
    }

    void waitCompleteShowsNothing() {
        Rig rig(true);
        rig.channel.WaitComplete();
        // The wait fails with a negative status, yet it neither raises a box nor changes the shown
        // status line.
        QVERIFY(rig.state.ibsta < 0);
        QCOMPARE(rig.messages.shown.size(), 0);
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 0"));
    }

    // Once the program closes, a dead controller can neither hold up the close with its
    // timeouts nor raise more reports: no call reaches the driver and nothing is shown.
    void closingMakesNoCallAndShowsNothing() {
        Rig rig(true);
        rig.lifetime.BeginClosing();
        const qint16 ibsta = rig.state.ibsta;
        QByteArray image(16, 'x');
        QCOMPARE(rig.channel.ClearDevice(), CallEnd::Closing);
        QCOMPARE(rig.channel.WriteGPIB("@T"), CallEnd::Closing);
        QCOMPARE(rig.channel.ReadGPIB(), QString(kReplyLength, u' '));
        QCOMPARE(rig.channel.WaitComplete(), CallEnd::Closing);
        // Preset to -1 so the check below proves the closing call writes 0; the buffer must also
        // keep its 'x' bytes.
        qint64 received = -1;
        QCOMPARE(rig.channel.ReadRaw(image, received), CallEnd::Closing);
        QCOMPARE(received, 0);
        QCOMPARE(image, QByteArray(16, 'x'));
        QCOMPARE(rig.driver.calls, 1);  // the open before the close
        QCOMPARE(rig.messages.shown.size(), 0);
        // The stored status keeps the value it had after the open.
        QCOMPARE(rig.state.ibsta, ibsta);
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 0"));
    }
};

QTEST_GUILESS_MAIN(TestGpibChannel)
#include "test_gpib_channel.moc"
