// tessaly-alpaca's options: the command line over its settings file over the defaults, bad
// values refused with where they came from, and the UniqueID made once and kept.

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "alpaca/Options.h"

using alpaca::ParsedOptions;
using alpaca::ParseOptions;

namespace {

void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QRegularExpression kUuid4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

}  // namespace

class TestAlpacaOptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("tessaly-alpaca.ini")); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void values_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("listen");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("discoveryPort");
        const QStringList none;
        QTest::newRow("defaults") << QByteArray() << none << "gpib:0:1"
                                  << "127.0.0.1" << 11111 << 32227;
        QTest::newRow("from the file")
            << QByteArray("camera=sim:quick\nlisten=0.0.0.0\nport=8080\ndiscovery-port=0\n") << none
            << "sim:quick"
            << "0.0.0.0" << 8080 << 0;
        QTest::newRow("command line over the file")
            << QByteArray("camera=sim\nlisten=0.0.0.0\nport=8080\ndiscovery-port=0\n")
            << QStringList{"--camera", "prologix:adapter:1234:5", "--listen", "::1", "--port",
                           "0",        "--discovery-port=40000"}
            << "prologix:adapter:1234:5"
            << "::1" << 0 << 40000;
        QTest::newRow("unknown key ignored")
            << QByteArray("colour=red\nport=2000\n") << none << "gpib:0:1"
            << "127.0.0.1" << 2000 << 32227;
    }
    void values() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        if (!file.isEmpty()) Write(path(), file);
        const ParsedOptions parsed = ParseOptions(QStringList{"tessaly-alpaca"} + args, path());
        QVERIFY2(!parsed.exitText, qPrintable(parsed.exitText.value_or(QString())));
        QTEST(parsed.options.camera, "camera");
        QTEST(parsed.options.listen.toString(), "listen");
        QTEST(int(parsed.options.port), "port");
        QTEST(int(parsed.options.discoveryPort), "discoveryPort");
        QCOMPARE(parsed.warnings.size(), file.contains("colour") ? 1 : 0);
        if (file.contains("colour"))
            QVERIFY(parsed.warnings[0].contains(QStringLiteral("\"colour\"")));
    }

    // Each refusal names where the value came from and the value itself.
    void badValuesRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("named");
        const QStringList none;
        QTest::newRow("port too large")
            << QByteArray() << QStringList{"--port", "65536"} << QStringList{"--port", "65536"};
        QTest::newRow("port not a number in the file")
            << QByteArray("port=eleven\n") << none
            << QStringList{"tessaly-alpaca.ini", "\"port\"", "eleven"};
        QTest::newRow("negative discovery port")
            << QByteArray() << QStringList{"--discovery-port", "-1"}
            << QStringList{"--discovery-port", "-1"};
        QTest::newRow("host name for an address")
            << QByteArray() << QStringList{"--listen", "localhost"}
            << QStringList{"--listen", "localhost"};
        QTest::newRow("address out of range in the file")
            << QByteArray("listen=300.1.1.1\n") << none
            << QStringList{"tessaly-alpaca.ini", "\"listen\"", "300.1.1.1"};
        QTest::newRow("unknown camera")
            << QByteArray() << QStringList{"--camera", "usb"} << QStringList{"--camera", "usb"};
        QTest::newRow("unknown camera in the file, not overridden")
            << QByteArray("camera=gpib:0:31\n") << QStringList{"--port", "1"}
            << QStringList{"tessaly-alpaca.ini", "\"camera\"", "gpib:0:31"};
        QTest::newRow("edited UniqueID")
            << QByteArray("uniqueid=two words\n") << none
            << QStringList{"tessaly-alpaca.ini", "\"uniqueid\"", "two words"};
        QTest::newRow("unknown option")
            << QByteArray() << QStringList{"--colour", "red"} << QStringList{"colour"};
        QTest::newRow("an argument") << QByteArray() << QStringList{"sim"} << QStringList{"sim"};
    }
    void badValuesRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(QStringList, named);
        if (!file.isEmpty()) Write(path(), file);
        const ParsedOptions parsed = ParseOptions(QStringList{"tessaly-alpaca"} + args, path());
        QVERIFY(parsed.exitText);
        QVERIFY(parsed.exitWithError);
        for (const QString& name : named)
            QVERIFY2(parsed.exitText->contains(name), qPrintable(*parsed.exitText));
        // Nothing was written: a refused start makes no ID.
        QVERIFY(!Read(path()).contains("uniqueid=") || file.contains("uniqueid="));
    }

    void commandLineWinsOverABadFileValue() {
        Write(path(), "port=eleven\n");
        const ParsedOptions parsed = ParseOptions({"tessaly-alpaca", "--port", "12"}, path());
        QVERIFY(!parsed.exitText);
        QCOMPARE(parsed.options.port, quint16(12));
    }

    void uniqueIdMadeOnceAndKept() {
        // The operator's own lines and comments stay as they were.
        const QByteArray own = "# the observatory's device\ncamera=sim\n";
        Write(path(), own);
        const ParsedOptions first = ParseOptions({"tessaly-alpaca"}, path());
        QVERIFY(!first.exitText);
        QVERIFY(first.warnings.isEmpty());
        QVERIFY2(kUuid4.match(first.options.uniqueId).hasMatch(),
                 qPrintable(first.options.uniqueId));
        const QByteArray written = Read(path());
        QVERIFY(written.startsWith(own));
        QVERIFY(written.contains("uniqueid=" + first.options.uniqueId.toUtf8() + '\n'));

        const ParsedOptions second = ParseOptions({"tessaly-alpaca", "--port", "1"}, path());
        QCOMPARE(second.options.uniqueId, first.options.uniqueId);
        QCOMPARE(second.options.camera, QStringLiteral("sim"));
        QCOMPARE(Read(path()), written);
    }

    void uniqueIdInAFileWithSections() {
        Write(path(), "camera=sim\n[Other]\nkey=1\n");
        const ParsedOptions first = ParseOptions({"tessaly-alpaca"}, path());
        QVERIFY(!first.options.uniqueId.isEmpty());
        const ParsedOptions second = ParseOptions({"tessaly-alpaca"}, path());
        QCOMPARE(second.options.uniqueId, first.options.uniqueId);
        QCOMPARE(second.options.camera, QStringLiteral("sim"));
    }

    void uniqueIdMadeWithoutAFile() {
        const QString missing = m_dir.filePath(QStringLiteral("new/folder/tessaly-alpaca.ini"));
        const ParsedOptions first = ParseOptions({"tessaly-alpaca"}, missing);
        QVERIFY(first.warnings.isEmpty());
        QCOMPARE(ParseOptions({"tessaly-alpaca"}, missing).options.uniqueId,
                 first.options.uniqueId);
    }

    // A folder that cannot be made (a file is in its way; the same for root): the ID of this
    // run is used and the operator is told.
    void unsavedUniqueIdSaid() {
        Write(m_dir.filePath(QStringLiteral("blocker")), "x");
        const QString blocked = m_dir.filePath(QStringLiteral("blocker/tessaly-alpaca.ini"));
        const ParsedOptions parsed = ParseOptions({"tessaly-alpaca"}, blocked);
        QVERIFY(!parsed.exitText);
        QVERIFY(kUuid4.match(parsed.options.uniqueId).hasMatch());
        QCOMPARE(parsed.warnings.size(), 1);
        QVERIFY(parsed.warnings[0].contains(parsed.options.uniqueId));
        QVERIFY(parsed.warnings[0].contains(blocked));
    }

    void newIdsDiffer() {
        const QString a = alpaca::NewUniqueId(), b = alpaca::NewUniqueId();
        QVERIFY(kUuid4.match(a).hasMatch());
        QVERIFY(a != b);
    }

    void helpNamesTheFile() {
        const ParsedOptions parsed = ParseOptions({"tessaly-alpaca", "--help"}, path());
        QVERIFY(parsed.exitText && !parsed.exitWithError);
        QVERIFY(parsed.exitText->contains(path()));
        QVERIFY(!QFile::exists(path()));
    }
};

QTEST_GUILESS_MAIN(TestAlpacaOptions)
#include "test_alpaca_options.moc"
