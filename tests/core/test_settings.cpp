#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "core/Settings.h"

using namespace core;

class TestSettings : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    ParsedCommandLine Parse(const QStringList& args, const QMap<QString, QString>& file = {}) {
        QSettings ini(m_dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
        ini.clear();
        for (auto it = file.begin(); it != file.end(); ++it) ini.setValue(it.key(), it.value());
        return ParseCommandLine(QStringList{QStringLiteral("tessaly")} + args, ini);
    }
private Q_SLOTS:
    void defaults() {
        const auto r = Parse({});
        QVERIFY(!r.exitText);
        QCOMPARE(r.settings.camera, QStringLiteral("gpib:0:1"));  // the simulator only when asked
        QCOMPARE(r.settings.telescopeHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.settings.telescopePort, quint16(554));
        QVERIFY(r.settings.imageRoot.endsWith(QStringLiteral("/CCDImages")));
        QVERIFY(!r.settings.skipLogon);
    }
    void commandLineBeatsFileBeatsDefault() {
        const auto r = Parse(
            {"--camera", "gpib:0:5", "--telescope-port", "6000"},
            {{"camera", "sim:absent"}, {"telescope-port", "7000"}, {"image-root", "/data/ccd"}});
        QVERIFY(!r.exitText);
        QCOMPARE(r.settings.camera, QStringLiteral("gpib:0:5"));
        QCOMPARE(r.settings.telescopePort, quint16(6000));
        QCOMPARE(r.settings.imageRoot, QStringLiteral("/data/ccd"));
    }
    void badValuesAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown backend") << QStringList{"--camera", "usb"};
        QTest::newRow("address past 30") << QStringList{"--camera", "gpib:0:31"};
        QTest::newRow("port zero") << QStringList{"--telescope-port", "0"};
        QTest::newRow("port text") << QStringList{"--telescope-port", "abc"};
        QTest::newRow("unknown option") << QStringList{"--colour", "blue"};
        QTest::newRow("stray argument") << QStringList{"extra"};
    }
    void badValuesAreRefused() {
        QFETCH(QStringList, args);
        const auto r = Parse(args);
        QVERIFY(r.exitText);
        QVERIFY(r.exitWithError);
    }
    // A bad value in the settings file does not stop the program: it is named, with the file
    // and the key, and the default is used.
    void badFileValuesAreNamedAndDefaulted_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");  // a piece of the problem's text
        QTest::newRow("port past 65535") << "telescope-port"
                                         << "99999"
                                         << "Not a TCP port (1 to 65535): 99999. The default, "
                                            "554, is used.";
        QTest::newRow("port text") << "telescope-port"
                                   << "abc"
                                   << "The default, 554, is used.";
        QTest::newRow("unknown backend") << "camera"
                                         << "usb"
                                         << "Unknown camera backend: usb";
        QTest::newRow("empty image root") << "image-root"
                                          << ""
                                          << "The image root may not be empty.";
        QTest::newRow("empty data directory") << "data-dir"
                                              << ""
                                              << "The data directory may not be empty.";
        QTest::newRow("switch neither true nor false") << "skip-logon"
                                                       << "maybe"
                                                       << "The default, false, is used.";
    }
    void badFileValuesAreNamedAndDefaulted() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, named);
        const auto defaults = Parse({});
        const auto r = Parse({}, {{key, value}});
        QVERIFY(!r.exitText);
        QCOMPARE(r.fileProblems.size(), 1);
        const QString& problem = r.fileProblems[0];
        QVERIFY2(problem.startsWith("Settings file " + m_dir.filePath("t.ini") + ", key \"" + key +
                                    "\": "),
                 qPrintable(problem));
        QVERIFY2(problem.contains(named), qPrintable(problem));
        QVERIFY2(problem.endsWith(" is used."), qPrintable(problem));
        QCOMPARE(r.settings.camera, defaults.settings.camera);
        QCOMPARE(r.settings.telescopePort, defaults.settings.telescopePort);
        QCOMPARE(r.settings.imageRoot, defaults.settings.imageRoot);
        QCOMPARE(r.settings.dataDir, defaults.settings.dataDir);
        QCOMPARE(r.settings.skipLogon, defaults.settings.skipLogon);
    }
    // The command line wins over the file, bad or good: a good value given there leaves the
    // file's bad one unused and unnamed; a bad one there still refuses the start.
    void commandLineOverBadFileValue() {
        const auto good = Parse({"--telescope-port", "6000"}, {{"telescope-port", "99999"}});
        QVERIFY(!good.exitText);
        QCOMPARE(good.settings.telescopePort, quint16(6000));
        QVERIFY(good.fileProblems.isEmpty());
        const auto bad = Parse({"--telescope-port", "99999"}, {{"telescope-port", "6000"}});
        QVERIFY(bad.exitWithError);
        QVERIFY(bad.exitText->contains("99999"));
    }
    void switchesInTheFile_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("skip");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("no, once read as true") << "no" << false;
        QTest::newRow("Off") << "Off" << false;
    }
    void switchesInTheFile() {
        QFETCH(QString, value);
        QFETCH(bool, skip);
        const auto r = Parse({}, {{"skip-logon", value}});
        QVERIFY(r.fileProblems.isEmpty());
        QCOMPARE(r.settings.skipLogon, skip);
    }
    void prologixSettings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("pad");
        QTest::newRow("host only") << "prologix:127.0.0.1" << true << ""
                                   << "127.0.0.1" << 1234 << 1;
        QTest::newRow("host and port") << "prologix:127.0.0.1:5000" << true << ""
                                       << "127.0.0.1" << 5000 << 1;
        QTest::newRow("host, port, address") << "prologix:gpib-lan.local:1234:7" << true << ""
                                             << "gpib-lan.local" << 1234 << 7;
        QTest::newRow("device") << "prologix:/dev/ttyUSB0" << true << "/dev/ttyUSB0"
                                << "" << 1234 << 1;
        QTest::newRow("device and address") << "prologix:/dev/ttyUSB0:12" << true << "/dev/ttyUSB0"
                                            << "" << 1234 << 12;
        QTest::newRow("device name with colons")
            << "prologix:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0" << true
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"
            << "" << 1234 << 1;
        QTest::newRow("no host") << "prologix:" << false << ""
                                 << "" << 0 << 0;
        QTest::newRow("port zero") << "prologix:host:0" << false << ""
                                   << "" << 0 << 0;
        QTest::newRow("port too big") << "prologix:host:65536" << false << ""
                                      << "" << 0 << 0;
        QTest::newRow("address past 30") << "prologix:host:1234:31" << false << ""
                                         << "" << 0 << 0;
        QTest::newRow("too many parts") << "prologix:host:1:2:3" << false << ""
                                        << "" << 0 << 0;
        QTest::newRow("root alone") << "prologix:/" << false << ""
                                    << "" << 0 << 0;
    }
    void prologixSettings() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidCameraSetting(text), valid);
        const auto address = ParsePrologixSetting(text);
        QCOMPARE(address.has_value(), valid);
        if (!valid) return;
        QTEST(address->device, "device");
        QTEST(address->host, "host");
        QTEST(int(address->port), "port");
        QTEST(address->pad, "pad");
        QVERIFY(!Parse({"--camera", text}).exitText);
    }

    // The simulator's options, as the setting that chooses the backend gives them.
    void simSettings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<double>("timeout");  // 0: not given
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<int>("shortImage");  // -1: not given
        QTest::newRow("plain") << "sim" << true << false << 0.0 << false << -1;
        QTest::newRow("switched off") << "sim:absent" << true << true << 0.0 << false << -1;
        QTest::newRow("faults in any order")
            << "sim:image-times-out:timeout=0.5" << true << false << 0.5 << true << -1;
        QTest::newRow("short image, off")
            << "sim:short-image=1000:absent" << true << true << 0.0 << false << 1000;
        QTest::newRow("quick, times out")
            << "sim:quick:image-times-out" << true << false << 0.0 << true << -1;
        QTest::newRow("unknown option") << "sim:fast" << false << false << 0.0 << false << -1;
        QTest::newRow("given twice") << "sim:absent:absent" << false << false << 0.0 << false << -1;
        QTest::newRow("time-out zero") << "sim:timeout=0" << false << false << 0.0 << false << -1;
        QTest::newRow("time-out past a minute")
            << "sim:timeout=61" << false << false << 0.0 << false << -1;
        QTest::newRow("time-out not a number")
            << "sim:timeout=nan" << false << false << 0.0 << false << -1;
        QTest::newRow("the whole image is no fault")
            << "sim:short-image=442368" << false << false << 0.0 << false << -1;
        QTest::newRow("empty option") << "sim:" << false << false << 0.0 << false << -1;
        QTest::newRow("another backend") << "simulator" << false << false << 0.0 << false << -1;
    }
    void simSettings() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidCameraSetting(text), valid);
        const std::optional<SimOptions> options = ParseSimSetting(text);
        QCOMPARE(options.has_value(), valid);
        if (!valid) return;
        QTEST(options->absent, "absent");
        QTEST(options->timeoutSeconds.value_or(0), "timeout");
        QTEST(options->imageTimesOut, "timesOut");
        QTEST(int(options->shortImageBytes.value_or(-1)), "shortImage");
        QCOMPARE(options->quick, text.contains(QStringLiteral("quick")));
    }
    void unknownKeysAreNamedAndIgnored_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("misspelt key") << "camra";
        QTest::newRow("key with the option's dashes") << "--camera";
        QTest::newRow("key in a section") << "telescope/port";
        QTest::newRow("help is no setting") << "help";
        QTest::newRow("letter case differs") << "Camera";
    }
    void unknownKeysAreNamedAndIgnored() {
        QFETCH(QString, key);
        const auto r = Parse({}, {{key, "gpib"}, {"telescope-port", "6000"}});
        QVERIFY(!r.exitText);
        QCOMPARE(r.warnings.size(), 1);
        QVERIFY2(r.warnings[0].contains(u'"' + key + u'"'), qPrintable(r.warnings[0]));
        QVERIFY(r.warnings[0].contains(QStringLiteral("t.ini")));
        QCOMPARE(r.settings.camera, QStringLiteral("gpib:0:1"));
        QCOMPARE(r.settings.telescopePort, quint16(6000));

        // Also when the command line is refused, and with --help.
        QCOMPARE(Parse({"--telescope-port", "0"}, {{key, "x"}}).warnings.size(), 1);
        QCOMPARE(Parse({"--help"}, {{key, "x"}}).warnings.size(), 1);
    }
    // A key of a binary or damaged file is shown with its control characters escaped, never
    // sent raw to the terminal.
    void unknownKeysShownPrintably_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("escape sequence") << QStringLiteral("\x1b[2Jx") << "\\x1b[2Jx";
        QTest::newRow("bell and tab") << QStringLiteral("a\x07\tb") << "a\\x07\\x09b";
        QTest::newRow("delete and C1") << QStringLiteral("k\x7f\u009b") << "k\\x7f\\x9b";
        QTest::newRow("printable text kept") << QStringLiteral("cam\u00e9ra") << "cam\u00e9ra";
    }
    void unknownKeysShownPrintably() {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        const auto r = Parse({}, {{key, "x"}});
        QCOMPARE(r.warnings.size(), 1);
        QVERIFY2(r.warnings[0].contains(u'"' + shown + u'"'), qPrintable(r.warnings[0]));
        for (const QChar c : r.warnings[0]) QVERIFY(c.category() != QChar::Other_Control);
    }
    void binaryFileShownPrintably() {
        const QString path = m_dir.filePath(QStringLiteral("binary.ini"));
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::WriteOnly));
        static const char bytes[] =
            "\x1b[2J\x07=1\n\x7f"
            "ELF\x02\x01=2\n\x9b"
            "31m=3\n";
        raw.write(bytes, sizeof bytes - 1);
        raw.close();
        QSettings ini(path, QSettings::IniFormat);
        const auto r = ParseCommandLine({QStringLiteral("tessaly")}, ini);
        QCOMPARE(r.warnings.size(), 3);
        for (const QString& warning : r.warnings)
            for (const QChar c : warning)
                QVERIFY2(c.category() != QChar::Other_Control, qPrintable(warning));
    }
    // The installed example documents every option that is a key, with its default: with
    // every line uncommented it gives no warning and the same settings as no file at all.
    void exampleFileHoldsEveryKeyWithItsDefault() {
        QFile example(QStringLiteral(TESSALY_EXAMPLE_SETTINGS));
        QVERIFY(example.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(example.readAll());
        static const QRegularExpression keyLine(QStringLiteral("^#([a-z-]+)=(.*)$"),
                                                QRegularExpression::MultilineOption);
        QStringList keys;
        for (auto it = keyLine.globalMatch(text); it.hasNext();) keys.append(it.next().captured(1));

        static const QRegularExpression longOption(QStringLiteral("--([a-z][a-z-]+)"));
        const QString help = *Parse({"--help"}).exitText;
        for (auto it = longOption.globalMatch(help); it.hasNext();) {
            const QString option = it.next().captured(1);
            if (option == u"help" || option == u"version") continue;
            QVERIFY2(keys.contains(option), qPrintable(option + " is not in the example"));
        }

        QFile uncommented(m_dir.filePath(QStringLiteral("example.ini")));
        QVERIFY(uncommented.open(QIODevice::WriteOnly | QIODevice::Text));
        uncommented.write(QString(text).replace(keyLine, QStringLiteral("\\1=\\2")).toUtf8());
        uncommented.close();
        QSettings ini(uncommented.fileName(), QSettings::IniFormat);
        const auto fromExample = ParseCommandLine({QStringLiteral("tessaly")}, ini);
        const auto fromNothing = Parse({});
        QVERIFY(!fromExample.exitText);
        QCOMPARE(fromExample.warnings, QStringList());
        QCOMPARE(fromExample.settings.camera, fromNothing.settings.camera);
        QCOMPARE(fromExample.settings.imageRoot, fromNothing.settings.imageRoot);
        QCOMPARE(fromExample.settings.dataDir, fromNothing.settings.dataDir);
        QCOMPARE(fromExample.settings.telescopeHost, fromNothing.settings.telescopeHost);
        QCOMPARE(fromExample.settings.telescopePort, fromNothing.settings.telescopePort);
        QCOMPARE(fromExample.settings.observatoryUrl, fromNothing.settings.observatoryUrl);
        QCOMPARE(fromExample.settings.skipLogon, fromNothing.settings.skipLogon);
    }
    void toolkitOptionsAreLeftToTheToolkit() {
        const auto r = Parse({"-platform", "offscreen", "--style=fusion", "-reverse", "--camera",
                              "sim:absent", "--display", ":1"});
        QVERIFY2(!r.exitText, qPrintable(r.exitText.value_or(QString())));
        QCOMPARE(r.settings.camera, QStringLiteral("sim:absent"));
    }
    void refusalIsOneLine() {
        const auto r = Parse({"--camera", "usb"});
        QVERIFY(r.exitWithError);
        QVERIFY(r.exitText->startsWith(QStringLiteral("tessaly: ")));
        QCOMPARE(r.exitText->count(u'\n'), 1);
        QVERIFY(r.exitText->endsWith(u'\n'));
    }
    void helpNamesTheSettingsFile() {
        const auto r = Parse({"--help"});
        QVERIFY(r.exitText);
        QVERIFY(!r.exitWithError);
        QVERIFY(r.exitText->contains(SettingsFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
