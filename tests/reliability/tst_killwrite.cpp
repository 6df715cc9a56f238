// The editor killed at any moment of a write: the save is byte for byte the old or the new
// content, and the backup the previous backup or the old content; never a mix, never
// shorter.
#include "TestUtil.h"

#include <csignal>
#include <QElapsedTimer>
#include <QtEndian>
#include <QtTest>

using namespace testutil;

class TestKillWrite : public QObject {
    Q_OBJECT
private slots:
    void killedMidWrite();
};

void TestKillWrite::killedMidWrite() {
    QTemporaryDir dir;
    const QString save = dir.filePath("SAVE1.QLM");
    const QString bak = dir.filePath("SAVE1.BAK");
    const QString tool = qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_edittool";
    const QByteArray oldContent = patternBytes(64 * 1024 * 1024, 3);
    QByteArray newContent = oldContent;
    qToLittleEndian<qint32>(1234, newContent.data() + 25960);
    qToLittleEndian<qint32>(5678, newContent.data() + 27032);
    const QByteArray previousBackup = patternBytes(1024 * 1024, 4);

    const auto run = [&](qint64 killAfterUs) {
        writeBytes(save, oldContent);
        writeBytes(bak, previousBackup);
        QProcess child;
        child.start(tool, {save, "1234", "5678"});
        if (!child.waitForStarted(10000) || !child.waitForReadyRead(30000)) return qint64(-1);
        QElapsedTimer clock;
        clock.start();
        if (killAfterUs >= 0) {
            QThread::usleep(quint64(killAfterUs));
            ::kill(pid_t(child.processId()), SIGKILL);
        }
        child.waitForFinished(60000);
        return clock.nsecsElapsed() / 1000;
    };

    // How long a whole write takes, from the moment the editor starts it.
    const qint64 writeUs = run(-1);
    QVERIFY(writeUs > 0);
    QCOMPARE(readBytes(save), newContent);
    QCOMPARE(readBytes(bak), oldContent);

    const int kills = 60;
    int intact = 0;
    int saveOld = 0, saveNew = 0, bakPrevious = 0, bakOld = 0, leftovers = 0;
    for (int i = 0; i < kills; ++i) {
        // Spread over the write and a little beyond it.
        const qint64 at = writeUs * 11 / 10 * i / kills;
        QVERIFY(run(at) >= 0);
        const QByteArray s = readBytes(save);
        const QByteArray b = readBytes(bak);
        const bool saveOk = s == oldContent || s == newContent;
        const bool bakOk = b == previousBackup || b == oldContent;
        if (!saveOk || !bakOk)
            qWarning("kill %d at %lld us: save %s, backup %s", i, at, saveOk ? "intact" : "MIXED",
                     bakOk ? "intact" : "MIXED");
        intact += saveOk && bakOk;
        saveOld += s == oldContent;
        saveNew += s == newContent;
        bakPrevious += b == previousBackup;
        bakOld += b == oldContent;
        // A killed write may leave its unfinished copy beside the save; never in its place.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (f.contains(".qlmtmp-")) {
                ++leftovers;
                QFile::remove(dir.filePath(f));
            }
    }
    qInfo("write takes %lld us; kills: %d, intact: %d (save old %d, new %d; backup previous %d, "
          "old %d; unfinished copies left beside: %d)",
          writeUs, kills, intact, saveOld, saveNew, bakPrevious, bakOld, leftovers);
    QCOMPARE(intact, kills);
    // The kills really landed at different stages.
    QVERIFY(saveOld > 0 && saveNew > 0 && bakPrevious > 0 && bakOld > 0);
}

QTEST_GUILESS_MAIN(TestKillWrite)
#include "tst_killwrite.moc"
