// The preview window's "Export for processing...": the operator clicks it, types where to in
// the dialog, and a window shows the export's progress and then its summary; the copies are
// in the chosen directory. Runs on the real clock: the export works on a thread of its own.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "NightFixture.h"
#include "preview/ExportWindow.h"
#include "preview/ImagePreview.h"

class TestExportWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportsTheNightFromThePreview() {
        QTemporaryDir root;
        const QString night = nightfixture::WriteCrossingNight(root.path());
        QVERIFY(!night.isEmpty());
        const QString out = root.filePath("reduce");
        QVERIFY(QDir().mkpath(out));

        preview::ImagePreview preview(night);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        auto* button = preview.findChild<QPushButton*>("export");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Export for processing..."));
        QCOMPARE(button->accessibleName(), button->text());

        bool typed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != u"export dialog") return;
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            // It opens where the night directories are, beside the night; the operator types
            // the name of the folder there.
            if (!name || dialog->directory() != QDir(root.path())) return;
            QTest::keyClicks(name, QStringLiteral("reduce"));
            QTest::keyClick(name, Qt::Key_Return);
            typed = true;
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(typed);

        QCOMPARE(preview.findChildren<preview::ExportWindow*>().size(), 1);
        preview::ExportWindow* window = preview.exportWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(!window->summary().isEmpty(), 60000);
        QVERIFY2(window->exitStatus() == 0, qPrintable(window->summary()));
        auto* bar = window->findChild<QProgressBar*>("progress");
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY2(window->summary().contains("12 written") &&
                     window->summary().contains("M42Or_2.fit      Light Frame"),
                 qPrintable(window->summary()));
        QVERIFY2(QDir(out).entryList(QDir::Files).size() == 12, qPrintable(window->summary()));

        auto* close = window->findChild<QPushButton*>("close");
        QCOMPARE(close->accessibleName(), close->text());
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!preview.exportWindow());
    }
};

QTEST_MAIN(TestExportWindow)
#include "test_export_window.moc"
