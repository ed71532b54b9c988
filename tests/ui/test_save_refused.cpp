#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "MainWindowRig.h"
#include "files/DiskSpace.h"
#include "ui/MainWindowView.h"

using namespace std::chrono_literals;

namespace {

// What keeps a save from reaching the disk, set up before the window starts or while it runs.
enum class Cause {
    RootMissing,
    NightNameTaken,
    NightDirectoryGone,
    DiskFull,
    ReadOnlyDisk,
    NoPermission,
    WriteError,
};

struct Paths {
    QString root, night, file;
};

Paths PathsOf(const MainWindowRig& w) {
    const QString root = w.dir.filePath(QStringLiteral("images"));
    const QString night = root + QStringLiteral("/20261213-18inch");
    return {root, night, night + QStringLiteral("/Test_1.fit")};
}

void Arise(MainWindowRig& w, Cause cause) {
    const Paths p = PathsOf(w);
    switch (cause) {
        case Cause::RootMissing:
            QVERIFY(QDir(p.root).removeRecursively());
            break;
        case Cause::NightNameTaken: {
            QFile file(p.night);
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Cause::NightDirectoryGone:
            QVERIFY(QDir(p.night).removeRecursively());
            break;
        case Cause::DiskFull:
            w.fileSystem.freeBytes = files::kLogMarginBytes + files::kFrameDiskBytes - 1;
            w.fileSystem.failing = FaultyFileSystem::Call::Write;
            w.fileSystem.error = std::errc::no_space_on_device;
            break;
        case Cause::ReadOnlyDisk:
            w.fileSystem.refusing = std::errc::read_only_file_system;
            break;
        case Cause::NoPermission:
            w.fileSystem.refusing = std::errc::permission_denied;
            break;
        case Cause::WriteError:
            w.fileSystem.failing = FaultyFileSystem::Call::Write;
            w.fileSystem.error = std::errc::io_error;
            break;
    }
}

void Mend(MainWindowRig& w, Cause cause) {
    const Paths p = PathsOf(w);
    switch (cause) {
        case Cause::RootMissing:
            QVERIFY(QDir().mkdir(p.root));  // the data disk mounted
            break;
        case Cause::NightNameTaken:
            QVERIFY(QFile::remove(p.night));
            break;
        case Cause::NightDirectoryGone:
            QVERIFY(QDir().mkdir(p.night));
            break;
        case Cause::DiskFull:
        case Cause::ReadOnlyDisk:
        case Cause::NoPermission:
        case Cause::WriteError:
            w.fileSystem.freeBytes.reset();
            w.fileSystem.refusing.reset();
            w.fileSystem.failing = FaultyFileSystem::Call::None;
            break;
    }
}

// The line's whole text as the operator can read it: what it shows, the middle of a path left
// out where the frame's line is too short (the whole text is its tooltip); empty when hidden.
QString LineShown(const QLabel* label) {
    if (!label->isVisible()) return {};
    const QString whole = label->toolTip();
    const QStringList parts = label->text().split(QChar(0x2026));
    if (parts.size() == 1) return parts[0] == whole ? whole : label->text();
    if (parts.size() == 2 && whole.startsWith(parts[0]) && whole.endsWith(parts[1])) return whole;
    return label->text();
}

}  // namespace

class TestSaveRefused : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each reason a save is refused for, from the click on Save to what the operator sees:
    // the box, and beside it a line naming the cause and its path that stays in sight after
    // the box has gone, until the cause has gone too. {root} is the image root, {night} the night
    // directory, {file} the frame's file.
    void refusedSave_data() {
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<bool>("beforeStart");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("line");
        QTest::newRow("image root missing")
            << Cause::RootMissing << true
            << "The image was NOT saved to {file}: The image root {root} does not exist; a data "
               "disk may "
               "not be mounted. The night directory {night} is not made without it."
            << "Images cannot be saved: the image root {root} does not exist";
        QTest::newRow("night directory's name taken")
            << Cause::NightNameTaken << true
            << "The image was NOT saved to {file}: The night directory {night} could not be made: "
               "something that is not a directory has that name."
            << "Images cannot be saved: {night} is not a directory";
        QTest::newRow("night directory removed")
            << Cause::NightDirectoryGone << false
            << "The image was NOT saved to {file}: No such file or directory."
            << "Images cannot be saved: the night directory {night} does not exist";
        QTest::newRow("disk full") << Cause::DiskFull << true
                                   << "The image was NOT saved to {file}: No space left on device."
                                   << "Images cannot be saved: the disk holding {night} is full";
        QTest::newRow("read-only disk")
            << Cause::ReadOnlyDisk << false
            << "The image was NOT saved to {file}: Read-only file system."
            << "Images cannot be saved in {night}: Read-only file system";
        QTest::newRow("no permission") << Cause::NoPermission << true
                                       << "The image was NOT saved to {file}: Permission denied."
                                       << "Images cannot be saved in {night}: Permission denied";
        // A failure in the middle of one write: the next save may succeed, so no line.
        QTest::newRow("write error")
            << Cause::WriteError << false
            << "The image was NOT saved to {file}: Input/output error." << QString();
    }
    void refusedSave() {
        QFETCH(Cause, cause);
        QFETCH(bool, beforeStart);
        QFETCH(QString, box);
        QFETCH(QString, line);
        MainWindowRig w;
        const Paths p = PathsOf(w);
        const auto fill = [&](QString text) {
            return text.replace("{root}", p.root)
                .replace("{night}", p.night)
                .replace("{file}", p.file);
        };
        box = fill(box);
        line = fill(line);
        auto* label = w.Find<QLabel>("lblSaveProblem");
        auto* save = w.Find<QPushButton>("Save");

        if (beforeStart) Arise(w, cause);
        w.window->Load();
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // A cause there at start-up is in sight before any save.
        QCOMPARE(LineShown(label), beforeStart ? line : QString());
        if (!beforeStart) Arise(w, cause);

        const qsizetype before = w.messages.shown.size();
        std::optional<QString> lineBesideBox;  // while the first box is up
        w.messages.onShow = [&](const core::Message&) {
            if (!lineBesideBox) lineBesideBox = LineShown(label);
        };
        QTest::mouseClick(save, Qt::LeftButton);
        w.messages.onShow = nullptr;
        QVERIFY(w.messages.shown.size() > before);
        QCOMPARE(w.messages.shown[before].text, box);
        QCOMPARE(lineBesideBox.value_or("no box"), line);
        QCOMPARE(LineShown(label), line);
        QVERIFY(!QFile::exists(p.file));
        if (!line.isEmpty()) {
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
            QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::black));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            QCOMPARE(accessible->text(QAccessible::Name), label->text());
            QVERIFY(label->geometry().right() < label->parentWidget()->width());
        }

        Mend(w, cause);
        w.clock.advance(500ms);
        QVERIFY(label->isHidden());
        const qsizetype mended = w.messages.shown.size();
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(w.messages.texts().mid(mended), QStringList());
        QVERIFY(QFile::exists(p.file));
        QVERIFY(label->isHidden());
    }

    // A long image root loses the middle of its path on the line, never its end; the whole
    // text is the tooltip.
    void longPathElided() {
        MainWindowRig w;
        const QString root =
            w.dir.filePath(QStringLiteral("images")) +
            QStringLiteral("/a-data-disk-with-a-long-name/holding-every-frame-of-the-season");
        w.window->view().setSaveProblem(
            QStringLiteral("Images cannot be saved: the image root %1 does not exist").arg(root));
        w.window->show();
        auto* label = w.Find<QLabel>("lblSaveProblem");
        QVERIFY(label->text().contains(QChar(0x2026)));
        QVERIFY(label->text().endsWith(QStringLiteral(" does not exist")));
        QVERIFY(label->toolTip().contains(root));
        QVERIFY(label->geometry().right() < label->parentWidget()->width());
    }
};

QTEST_MAIN(TestSaveRefused)
#include "test_save_refused.moc"
