// The small per-user state on Windows (the open dialog's last folder), under
// %LOCALAPPDATA%\qlmedit, in a profile whose name is Japanese.
#include "platform/core/UserState.h"

#include <cstdlib>
#include <QtTest>

class TestUserStateWin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keptAcrossRuns();
    void refusedContent_data();
    void refusedContent();
    void startFolder_data();
    void startFolder();

private:
    QTemporaryDir temp_;
    QString profile_;
};

void TestUserStateWin::init() {
    profile_ = temp_.filePath(QStringLiteral("ユーザー/AppData/Local"));
    QVERIFY(QDir().mkpath(profile_));
    // wide, as the name is not in every code page
    const QString native = QDir::toNativeSeparators(profile_);
    QCOMPARE(_wputenv_s(L"LOCALAPPDATA", reinterpret_cast<const wchar_t*>(native.utf16())), 0);
    QDir(profile_ + QStringLiteral("/qlmedit")).removeRecursively();
}

void TestUserStateWin::keptAcrossRuns() {
    QCOMPARE(UserStateFolder(false), QString()); // not there yet, and not made by asking
    QCOMPARE(ReadUserState("last-folder"), QString());
    const QString folder = QStringLiteral("C:/ゲーム/セーブ");
    WriteUserState("last-folder", folder);
    QCOMPARE(UserStateFolder(false), profile_ + QStringLiteral("/qlmedit"));
    QCOMPARE(ReadUserState("last-folder"), folder);
    QFile file(profile_ + QStringLiteral("/qlmedit/last-folder"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), folder.toUtf8() + '\n');
}

// What is in the file; what reads back.
void TestUserStateWin::refusedContent_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reads");
    QTest::newRow("two lines") << QByteArray("C:/a\nC:/b\n") << QString();
    QTest::newRow("a control character") << QByteArray("C:/a\x1b[2J\n") << QString();
    QTest::newRow("oversized") << QByteArray(8193, 'a') << QString();
    QTest::newRow("no final newline") << QByteArray("C:/a") << QStringLiteral("C:/a");
}

void TestUserStateWin::refusedContent() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reads);
    QVERIFY(QDir().mkpath(profile_ + QStringLiteral("/qlmedit")));
    QFile file(profile_ + QStringLiteral("/qlmedit/last-folder"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(ReadUserState("last-folder"), reads);
    WriteUserState("last-folder", QStringLiteral("C:/x\ny")); // not kept: the old stays
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// What is kept as the last folder (under the profile when relative); where browsing starts
// ("home" for the user's home).
void TestUserStateWin::startFolder_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("starts");
    QTest::newRow("a folder") << "セーブ"
                              << "セーブ";
    QTest::newRow("a file") << "qlmedit/last-folder"
                            << "home";
    QTest::newRow("a resource") << ":/pictures"
                                << "home";
    QTest::newRow("relative") << "=セーブ"
                              << "home";
}

void TestUserStateWin::startFolder() {
    QFETCH(QString, kept);
    QFETCH(QString, starts);
    QVERIFY(QDir(profile_).mkpath(QStringLiteral("セーブ")));
    const QString value = kept.startsWith(u':')   ? kept
                          : kept.startsWith(u'=') ? kept.mid(1)
                                                  : profile_ + u'/' + kept;
    WriteUserState("last-folder", value);
    QCOMPARE(ReadUserFolder("last-folder"), starts == u"home" ? QDir::homePath() : value);
}

QTEST_GUILESS_MAIN(TestUserStateWin)
#include "tst_userstate_win.moc"
