// A whole night at the telescope as one story, on a virtual clock: read this first to learn what
// a night is. The operator logs on; the telescope computer sends its targets over the link from
// a list; the operator focuses, takes and saves a light, a dark and a bias, runs a flat series,
// an automated series of each kind and the exposure loop, and interrupts it. A saving run of the
// program is then killed in the middle of a save, the program is started again on the same
// date, and the night is shut down. The night directory, every header and both logs are then
// compared with what they must be.
//
// The windows are the real ones, driven with real key events and clicks; the camera is the
// simulated controller; the telescope computer is a server on 127.0.0.1.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "RecordingMessages.h"
#include "RecoveryChecks.h"
#include "VirtualClock.h"
#include "files/FitsHeader.h"
#include "gpib/Factory.h"
#include "gpib/SimDriver.h"
#include "telescope/PositionMessage.h"
#include "ui/frmMain.h"
#include "ui/frmStartup.h"

using namespace std::chrono_literals;

namespace {

// The telescope computer's list for the night.
const QByteArray kOrion =
    telescope::BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00");
const QByteArray kVega = telescope::BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28");

// What the header of one saved frame says, read by keyword.
struct Header {
    QString object, date, ut, exptime, ra, dec;
    bool operator==(const Header&) const = default;
};

Header ReadHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != files::kFitsFileBytes) return {};
    const QByteArray block = file.read(files::kBlockLength);
    if (!files::HasOurLayout(block)) return {};
    const auto card = [&](const char* keyword) {
        return files::CardValue(block, keyword).value_or(QStringLiteral("(missing)"));
    };
    return {card("OBJECT"),  card("DATE"),    card("UT"),
            card("EXPTIME"), card("OBJCTRA"), card("OBJCTDEC")};
}

QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

class TestWholeNight : public QObject {
    Q_OBJECT

    QTemporaryDir m_disk;
    // The night's date matches the saving run that is killed (save_loop): 5 March 2024.
    VirtualClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(19, 30, 0))};
    RecordingMessages m_boxes;
    QTcpServer m_telescope;
    QPointer<QTcpSocket> m_peer;
    gpib::SimDriver* m_camera = nullptr;
    std::unique_ptr<ui::frmMain> m_main;

    core::Settings Settings() {
        core::Settings settings;
        settings.imageRoot = m_disk.filePath(QStringLiteral("CCDImages"));
        settings.dataDir = m_disk.filePath(QStringLiteral("data"));
        settings.telescopeHost = QStringLiteral("127.0.0.1");
        settings.telescopePort = m_telescope.serverPort();
        return settings;
    }

    void OpenMain() {
        gpib::SimSettings sim;
        sim.timeoutSeconds = 0.01;
        gpib::Backend backend = gpib::MakeBackend("sim", sim);
        m_camera = dynamic_cast<gpib::SimDriver*>(backend.driver.get());
        m_main = std::make_unique<ui::frmMain>(ui::MainDeps{.settings = Settings(),
                                                            .backend = std::move(backend),
                                                            .messages = &m_boxes,
                                                            .clock = &m_clock});
        m_main->Load();
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }

    template <class T>
    T* Find(const char* name) const {
        T* found = m_main->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QString Label(const char* name) const { return Find<QLabel>(name)->text(); }

    // The operator's keyboard: focus the box, select all, one key press per character.
    void Type(QWidget* box, const QString& keys) {
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_main->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (QChar c : keys) QTest::keyClick(m_main->windowHandle(), c.toLatin1());
    }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

    // The telescope computer takes the link's connection (the program connects at start-up and
    // again when a series of exposures starts).
    void AcceptLink() {
        QVERIFY(QTest::qWaitFor([&] { return m_telescope.hasPendingConnections(); }));
        m_peer = m_telescope.nextPendingConnection();
    }
    // Sends one target and lets time pass until the window shows it.
    void SendTarget(const QByteArray& message, const QString& name) {
        m_peer->write(message);
        m_peer->flush();
        QVERIFY(QTest::qWaitFor([&] {
            m_clock.advance(50ms);
            return Label("txtMessage") == QStringLiteral("The telescope has moved to ") + name;
        }));
    }

    // Ticks of the main window until the running task has ended.
    void RunTask() {
        for (int tick = 0; tick < 200 && m_main->state().AutoRunning; ++tick)
            m_clock.advance(500ms);
        QVERIFY(!m_main->state().AutoRunning);
    }

    QString Night() const { return m_disk.filePath(QStringLiteral("CCDImages/20240305-18inch")); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QDir().mkdir(m_disk.filePath(QStringLiteral("CCDImages"))));
        QVERIFY(m_telescope.listen(QHostAddress::LocalHost));
    }

    void wholeNight() {
        // Log-on: three initials, key by key, then Enter opens the main window.
        ui::frmStartup logon(m_disk.filePath(QStringLiteral("data")), m_clock,
                             [this] { OpenMain(); });
        logon.show();
        QVERIFY(QTest::qWaitForWindowActive(&logon));
        auto* initials = logon.findChild<QLineEdit*>(QStringLiteral("UserInitials"));
        initials->setFocus();
        for (QChar c : QStringLiteral("RVK")) QTest::keyClick(logon.windowHandle(), c.toLatin1());
        QTest::keyClick(logon.windowHandle(), Qt::Key_Return);
        QVERIFY(m_main);
        QCOMPARE(m_camera->received(), (QList<QByteArray>{"!A10", "@T", "@B", ":A"}));

        AcceptLink();
        SendTarget(kOrion, QStringLiteral("M 42 Orion          "));
        QCOMPARE(Label("txtFilename"), QStringLiteral("M42Or_1.fit"));

        // Focus on the first target with 2-second frames.
        m_camera->clearReceived();
        Type(Find<QComboBox>("ComboExpTime"), QStringLiteral("2"));
        Click("Focus");
        QCOMPARE(m_camera->received(), (QList<QByteArray>{"!A 20", ":D"}));
        QCOMPARE(m_boxes.shown.last().title, QStringLiteral("Focus Box"));

        // A light of 30 s, then a dark and a bias, each saved by hand.
        Type(Find<QComboBox>("ComboExpTime"), QStringLiteral("30"));
        for (const char* operation : {"Expose", "Dark", "Bias"}) {
            Click(operation);
            Click("Save");
            QCOMPARE(Label("txtStatus"), QStringLiteral("Status: Ready"));
        }

        // A flat series of two 0.5-second frames.
        Type(Find<QLineEdit>("NumExp"), QStringLiteral("2"));
        Type(Find<QComboBox>("ExpType"), QStringLiteral("Flat Fields"));
        Type(Find<QComboBox>("AutoExpTime"), QStringLiteral("0.5"));
        Click("StartAuto");
        RunTask();

        // A series of each kind. A series of exposures reconnects the link so that the telescope
        // computer sends the current target: it is now on Vega.
        for (const char* kind : {"Exposures", "Dark Frames", "Bias Frames"}) {
            Type(Find<QComboBox>("ExpType"), QString::fromLatin1(kind));
            Type(Find<QComboBox>("AutoExpTime"), QStringLiteral("5"));
            Click("StartAuto");
            if (QString::fromLatin1(kind) == QStringLiteral("Exposures")) {
                AcceptLink();
                SendTarget(kVega, QStringLiteral("Vega                "));
            }
            RunTask();
        }

        // The exposure loop on the last target, ended by the interrupt in its third frame.
        Type(Find<QComboBox>("ComboExpTime"), QStringLiteral("10"));
        const int shownBefore = int(m_boxes.shown.size());
        m_clock.after(26s, [this] { Click("EnableButtons"); });
        QTest::mouseClick(Find<QCheckBox>("AutoImage"), Qt::LeftButton);
        for (int tick = 0; tick < 100 && Find<QCheckBox>("AutoImage")->isChecked(); ++tick)
            m_clock.advance(500ms);
        QVERIFY(!Find<QCheckBox>("AutoImage")->isChecked());
        QCOMPARE(m_boxes.shown.size(), shownBefore + 1);  // the interrupt's own instruction

        // Shut-down of this run.
        m_main->close();
        m_main.reset();

        // Another run of the program saving in this night directory is killed after naming its
        // third frame, before the frame's log line (a power cut, a crash).
        QProcess saver;
        saver.start(QStringLiteral(SAVE_LOOP), {m_disk.path(), "5", "SyncDirectory", "3"});
        QVERIFY(saver.waitForStarted());
        QByteArray said;
        while (!said.contains("stopped\n") && saver.state() == QProcess::Running)
            if (saver.waitForReadyRead(-1)) said += saver.readAllStandardOutput();
        QVERIFY(said.contains("stopped\n"));
        saver.kill();
        QVERIFY(saver.waitForFinished(-1));

        // The program starts again the same night: the killed save's frame is recovered.
        m_clock.advance(10min);
        OpenMain();
        AcceptLink();
        QVERIFY(m_boxes.shown.last().text.contains(
            QStringLiteral("Recovered, complete and now in the night log: Test_3.fit")));
        m_main->close();
        m_main.reset();

        const QStringList breaches =
            NightDirectoryBreaches(Night(), Night() + QStringLiteral("/20240305log.txt"));
        QVERIFY2(breaches.isEmpty(), qPrintable(breaches.join(u'\n')));

        // The night directory: every frame under its name, nothing hidden left.
        const QStringList names = QDir(Night()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(names, (QStringList{"20240305log.txt", "Bias_1.fit", "Bias_2.fit", "Dark_1.fit",
                                     "Dark_2.fit", "Flat_1.fit", "Flat_2.fit", "M42Or_1.fit",
                                     "M42Or_2.fit", "M42Or_3.fit", "Test_1.fit", "Test_2.fit",
                                     "Test_3.fit", "Vega_1.fit", "Vega_2.fit"}));

        // Each header: the target and its coordinates as the telescope gave them when the frame
        // was saved, the exposure's start and the time as typed. The manual frames of M 42 are a
        // light, a dark and a bias (the last two keep the target's name, as the buttons do).
        const QString orionRa = QStringLiteral("05 35 17.3"),
                      orionDec = QStringLiteral("-05 23 28.00");
        const QString vegaRa = QStringLiteral("18 36 56.3"),
                      vegaDec = QStringLiteral("+38 47 01.28");
        const QString date = QStringLiteral("2024-03-05");
        const QList<std::pair<QString, Header>> expected{
            {"M42Or_1.fit", {"M 42 Orion", date, "19:30:04", "30", orionRa, orionDec}},
            {"M42Or_2.fit", {"M 42 Orion", date, "19:30:37", "30", orionRa, orionDec}},
            {"M42Or_3.fit", {"M 42 Orion", date, "19:31:12", "30", orionRa, orionDec}},
            {"Flat_1.fit", {"Flat", date, "19:31:17", "0.5", orionRa, orionDec}},
            {"Flat_2.fit", {"Flat", date, "19:31:23", "0.5", orionRa, orionDec}},
            {"Vega_1.fit", {"Vega", date, "19:31:28", "5", vegaRa, vegaDec}},
            {"Vega_2.fit", {"Vega", date, "19:31:38", "5", vegaRa, vegaDec}},
            {"Dark_1.fit", {"Dark", date, "19:31:47", "5", vegaRa, vegaDec}},
            {"Dark_2.fit", {"Dark", date, "19:31:57", "5", vegaRa, vegaDec}},
            {"Bias_1.fit", {"Bias", date, "19:32:08", "5", vegaRa, vegaDec}},
            {"Bias_2.fit", {"Bias", date, "19:32:11", "5", vegaRa, vegaDec}},
        };
        for (const auto& [name, header] : expected) {
            const Header read = ReadHeader(Night() + u'/' + name);
            QVERIFY2(read == header, qPrintable(name + QStringLiteral(": ") + read.object + u'|' +
                                                read.ut + u'|' + read.exptime + u'|' + read.ra));
        }

        // The night log: the first run's saves in order, the killed run's (its own clock reads
        // 21:00), the frame recovered at the second start, then that start.
        QStringList log = Lines(Night() + QStringLiteral("/20240305log.txt"));
        QCOMPARE(log.size(), 18);
        static const QRegularExpression hidden(
            QStringLiteral("\\.Test_3\\.fit\\.[0-9a-f]{8}\\.part"));
        log[16].replace(hidden, QStringLiteral(".Test_3.fit.HIDDEN.part"));
        QCOMPARE(log, (QStringList{
                          "2024-03-05 19:30:00 Program Start",
                          "2024-03-05 19:30:04   M42Or_1.fit   Exp. Time: 30",
                          "2024-03-05 19:30:37   M42Or_2.fit   Exp. Time: 30",
                          "2024-03-05 19:31:12   M42Or_3.fit   Exp. Time: 30",
                          "2024-03-05 19:31:17   Flat_1.fit   Exp. Time: 0.5",
                          "2024-03-05 19:31:23   Flat_2.fit   Exp. Time: 0.5",
                          "2024-03-05 19:31:28   Vega_1.fit   Exp. Time: 5",
                          "2024-03-05 19:31:38   Vega_2.fit   Exp. Time: 5",
                          "2024-03-05 19:31:47   Dark_1.fit   Exp. Time: 5",
                          "2024-03-05 19:31:57   Dark_2.fit   Exp. Time: 5",
                          "2024-03-05 19:32:08   Bias_1.fit   Exp. Time: 5",
                          "2024-03-05 19:32:11   Bias_2.fit   Exp. Time: 5",
                          "2024-03-05 21:00:00 Program Start",
                          "2024-03-05 20:59:30   Test_1.fit   Exp. Time: 1",
                          "2024-03-05 20:59:30   Test_2.fit   Exp. Time: 1",
                          "2024-03-05 20:59:30   Test_3.fit   Exp. Time: 1",
                          "2024-03-05 19:42:40 Recovered at start-up: Test_3.fit (from "
                          ".Test_3.fit.HIDDEN.part)",
                          "2024-03-05 19:42:40 Program Start",
                      }));

        // The log-on log.
        QCOMPARE(Lines(m_disk.filePath(QStringLiteral("data/20240305CCD.txt"))).size(), 1);
        QVERIFY(Lines(m_disk.filePath(QStringLiteral("data/20240305CCD.txt")))[0].endsWith(
            QStringLiteral(" User Logon: RVK")));
    }
};

QTEST_MAIN(TestWholeNight)
#include "test_whole_night.moc"
