/*
 * Checks the disk-space label with one table of cases, each run through three steps in order.
 * core::LeadingNumber reads the frame count from the count text, files::FramesToGo takes away the
 * frames already done, and files::DiskSpaceText sets that against files::FramesThatFit for the
 * free bytes. Each row states its free space with the room helper, so the expected frame counts
 * can be read straight off the row.
 */
#include <QTest>

#include "core/Text.h"
#include "files/DiskSpace.h"

using files::kFrameDiskBytes;
using files::kLogMarginBytes;

class TestDiskSpace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the disk-space label says for the space free, the frames a task takes and how far
    // it has come: the room counted exactly, against exactly the frames still to save.
    void roomAgainstFramesToGo_data() {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<QString>("numExp");
        QTest::addColumn<int>("autoCount");   // the frame being taken, 1 for the first
        QTest::addColumn<bool>("frameDone");  // its save is over
        QTest::addColumn<QString>("text");

        // room(n) is free space for exactly n frames: the log margin first, then n frames of
        // kFrameDiskBytes each. So room(7) - 1 already leaves room for only 6.
        const auto room = [](qint64 frames) { return kLogMarginBytes + frames * kFrameDiskBytes; };
        QTest::newRow("exactly 7 fit, 7 to take")
            << room(7) << "7" << 1 << false << "Disk space: room for 7 more frames";
        QTest::newRow("a byte short of 7")
            << room(7) - 1 << "7" << 1 << false
            << "Disk space: room for 6 of the 7 frames still to take";
        // Six frames' room plus one file's byte size still counts as six, so this row expects
        // kFitsFileBytes to fall short of one frame's kFrameDiskBytes.
        QTest::newRow("a file's bytes, not its blocks, for the 7th")
            << room(6) + files::kFitsFileBytes << "7" << 1 << false
            << "Disk space: room for 6 of the 7 frames still to take";
        QTest::newRow("less than the margin")
            << kLogMarginBytes - 1 << "7" << 1 << false
            << "Disk space: room for 0 of the 7 frames still to take";
        // A negative free count is taken as no room at all, giving 0 frames rather than a negative
        // number.
        QTest::newRow("over-reported as negative")
            << qint64(-5) << "1" << 1 << false << "Disk space: room for 0 more frames";
        QTest::newRow("plenty") << room(20) << "7" << 1 << false << "";

        // Frames already saved are not to come any more.
        QTest::newRow("3 of 7 saved, the 4th being saved")
            << room(3) << "7" << 4 << false
            << "Disk space: room for 3 of the 4 frames still to take";
        // With frame 4 taken and saved, 7 - 4 = 3 frames remain and 3 fit, so the expected text
        // drops the "of the N" part.
        QTest::newRow("4 of 7 saved")
            << room(3) << "7" << 4 << true << "Disk space: room for 3 more frames";
        // Nothing is left to take once frame 7 is saved, yet with room for only 2 frames a text is
        // still expected.
        QTest::newRow("all saved")
            << room(2) << "7" << 7 << true << "Disk space: room for 2 more frames";
        QTest::newRow("30 to take, 25 fit")
            << room(25) << "30" << 1 << false
            << "Disk space: room for 25 of the 30 frames still to take";
        QTest::newRow("30 to take, first saved, 24 fit")
            << room(24) << "30" << 1 << true
            << "Disk space: room for 24 of the 29 frames still to take";
        // A count of 2 with frame 5 under way leaves nothing to take, and with room for 25 frames
        // no text is expected.
        QTest::newRow("count lowered below the frames saved")
            << room(25) << "2" << 5 << false << "";
        // A count of 0 is expected to still take one frame, and with no room the text reports 0
        // more frames.
        QTest::newRow("zero frames still take one")
            << room(0) << "0" << 1 << false << "Disk space: room for 0 more frames";
        QTest::newRow("400 digits: the most frames")
            << room(25) << QString(400, u'9') << 1 << false
            << "Disk space: room for 25 of the 9223372036854775807 frames still to take";
    }
    void roomAgainstFramesToGo() {
        QFETCH(qint64, freeBytes);
        QFETCH(QString, numExp);
        QFETCH(int, autoCount);
        QFETCH(bool, frameDone);
        QFETCH(QString, text);
        // coming is worked from the count's leading number, the frame under way and whether its
        // save is over: for example 30, 1, true gives 29.
        const qint64 coming = files::FramesToGo(core::LeadingNumber(numExp), autoCount, frameDone);
        QCOMPARE(files::DiskSpaceText(files::FramesThatFit(freeBytes), coming), text);
    }
};

QTEST_GUILESS_MAIN(TestDiskSpace)
#include "test_disk_space.moc"
