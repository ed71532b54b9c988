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
        QCOMPARE(r.settings.camera, QStringLiteral("sim"));
        QCOMPARE(r.settings.telescopeHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.settings.telescopePort, quint16(554));
        QVERIFY(r.settings.imageRoot.endsWith(QStringLiteral("/CCDImages")));
        QVERIFY(!r.settings.skipLogon);
    }
    void commandLineBeatsFileBeatsDefault() {
        const auto r = Parse({"--camera", "gpib:0:5", "--telescope-port", "6000"},
                             {{"camera", "sim:absent"}, {"telescope-port", "7000"},
                              {"image-root", "/data/ccd"}});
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
    void helpNamesTheSettingsFile() {
        const auto r = Parse({"--help"});
        QVERIFY(r.exitText);
        QVERIFY(!r.exitWithError);
        QVERIFY(r.exitText->contains(SettingsFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
