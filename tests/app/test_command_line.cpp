// The program's command line as an operator meets it over ssh: no display, no window system.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs the built program with no display of any kind and a home of its own (so no settings
// file of the machine's user is read).
Run Tessaly(const QStringList& args, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSALY_BINARY), args);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void answersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // a piece standard output must hold
        QTest::addColumn<QString>("err");  // the piece the one line on standard error must hold
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--camera <BACKEND>"
                              << "";
        QTest::newRow("short help") << QStringList{"-h"} << 0 << "--telescope-port <N>"
                                    << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "tessaly " TESSALY_VERSION "\n"
                                 << "";
        QTest::newRow("toolkit option left to the toolkit")
            << QStringList{"-platform", "offscreen", "--version"} << 0 << "tessaly "
            << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                        << "frobnicate";
        QTest::newRow("missing value") << QStringList{"--camera"} << 2 << ""
                                       << "--camera";
        QTest::newRow("bad port") << QStringList{"--telescope-port", "70000"} << 2 << ""
                                  << "70000";
        QTest::newRow("bad backend") << QStringList{"--camera", "usb"} << 2 << ""
                                     << "usb";
        QTest::newRow("stray argument") << QStringList{"extra"} << 2 << ""
                                        << "extra";
        QTest::newRow("bad option beside help") << QStringList{"--help", "--frobnicate"} << 2 << ""
                                                << "frobnicate";
        // Nothing asked that works without windows: said so, instead of an abort in the
        // toolkit's platform plugin.
        QTest::newRow("windows without a display") << QStringList{} << 1 << ""
                                                   << "DISPLAY";
    }
    void answersWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = Tessaly(args, m_home.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        if (err.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else {
            QVERIFY2(run.err.startsWith("tessaly: ") && run.err.contains(err), qPrintable(run.err));
            QCOMPARE(run.err.count(u'\n'), 1);  // one line
            QVERIFY(run.err.endsWith(u'\n'));
        }
    }

    // A bad value in the settings file is no refusal: it is named with the file and the key,
    // and the program goes on (here as far as the missing display).
    void badSettingsFileValueIsNamedNotRefused() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(".config/tessaly")));
        QFile ini(home.filePath(".config/tessaly/tessaly.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("telescope-port=99999\n");
        ini.close();
        const Run run = Tessaly({}, home.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("Settings file " + ini.fileName() +
                                    ", key \"telescope-port\": Not a TCP port (1 to 65535): "
                                    "99999. The default, 554, is used.\n"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("DISPLAY"), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
