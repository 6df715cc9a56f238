#include "components/EditingSession.h"
#include "Expected.h"
#include "FormControls.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/HelpViewer.h"
#include "TestUtil.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <QAccessible>
#include <QFontDatabase>
#include <QListView>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QtEndian>
#include <QTextBrowser>
#include <QtTest>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

using namespace testutil;

namespace {

using namespace expected;

// Makes SAVE the name by which TARGET is reached; true when done.
using Reach = std::function<bool(const QString& target, const QString& save)>;
// Queues the answers to the boxes a row's step brings.
using Answers = std::function<void(ModalDriver& driver)>;
// What the game does to SAVE between the load of LOADED and the write; returns what it left
// there, empty when it removed the save.
using Change = std::function<QByteArray(const QString& save, const QByteArray& loaded)>;

// Runs a check as the window gets its first paint event.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QWidget* window, std::function<void()> check)
        : window_(window), check_(std::move(check)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint) {
            window_->removeEventFilter(this);
            check_();
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> check_;
};

// Sets a file's modification time, following links: a fixed time long past, or now.
void setModified(const QString& file, bool now) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    if (now) times[1] = {0, UTIME_NOW};
    if (::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", qPrintable(file));
}

// Writes over a file where it is, without truncating: same inode, same size.
void rewriteInPlace(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || f.write(bytes) != bytes.size())
        qFatal("cannot rewrite %s", qPrintable(file));
}

QByteArray saveWith(qint32 funds, qint32 population, qsizetype size = 30000) {
    QByteArray b = patternBytes(size);
    qToLittleEndian(funds, b.data() + kFundsOffset);
    qToLittleEndian(population, b.data() + kPopulationOffset);
    return b;
}

} // namespace

Q_DECLARE_METATYPE(Reach)
Q_DECLARE_METATYPE(SeenBox)
Q_DECLARE_METATYPE(Answers)
Q_DECLARE_METATYPE(Change)

class TestUnit1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startState();
    void layoutAndFonts();
    void statusBarShowsTheFileName_data();
    void statusBarShowsTheFileName();
    void openShowsFields();
    void openDialogFiltersSaves();
    void openCancelledOrMissing_data();
    void openCancelledOrMissing();
    void exitCheck_data();
    void exitCheck();
    void exitCheckOnlyWhenFocusStaysInWindow();
    void clearDiscardsTyping();
    void writeMakesBackupFirst();
    void writeStoppedByText();
    void writeFailedKeepsWhatIsOnDisk();
    void writeAfterCancelledOpen();
    void exitQuestion();
    void helpShowsTopicOne_data();
    void helpShowsTopicOne();
    void helpWindowBehaves();
    void dropOpens_data();
    void dropOpens();
    void dropRefusedWhileABoxIsUp();
    void handedOverOpens_data();
    void handedOverOpens();
    void typedValuesAskFirst_data();
    void typedValuesAskFirst();
    void dialogStartsWhereTheSavesAre();
    void changedOnDiskAsks_data();
    void changedOnDiskAsks();
    void writtenIsTheNewReference_data();
    void writtenIsTheNewReference();
    void openWhenShown_data();
    void openWhenShown();
    void keys_data();
    void keys();
    void screenReadersGetNamesAndRoles();

private:
    // The texts of the boxes shown since the first BEFORE.
    QStringList boxTexts(qsizetype before) const {
        QStringList texts;
        for (qsizetype i = before; i < driver_->seen.size(); ++i)
            texts << driver_->seen[i].text;
        return texts;
    }
    QString path(const QString& name) const { return dir_->filePath(name); }
    void open(const QString& file);
    void leave(QLineEdit* edit, const QString& text);

    std::unique_ptr<TestFolder> dir_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<Form1Controls> controls_;
    Form1Controls* ui = nullptr;
    std::unique_ptr<ModalDriver> driver_;
};

void TestUnit1::initTestCase() {
    Application::Initialize();
}

void TestUnit1::init() {
    dir_ = std::make_unique<TestFolder>();
    driver_ = std::make_unique<ModalDriver>();
    form_ = std::make_unique<TForm1>();
    controls_ = std::make_unique<Form1Controls>(form_.get());
    ui = controls_.get();
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestUnit1::cleanup() {
    form_.reset();
    QCOMPARE(driver_->unanswered(), 0);
    driver_.reset();
}

void TestUnit1::open(const QString& file) {
    driver_->chooseFile(file);
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
}

// Types into a box and moves the focus on with Tab, as a user leaves the box.
void TestUnit1::leave(QLineEdit* edit, const QString& text) {
    form_->activateWindow();
    QTRY_VERIFY(form_->isActiveWindow());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
}

void TestUnit1::startState() {
    QVERIFY(ui->TabControl1->isHidden());
    QVERIFY(!ui->Button2->isEnabled());
    QVERIFY(!ui->Button3->isEnabled());
    for (QPushButton* b : {ui->Button1, ui->Button4, ui->Button5, ui->Button6})
        QVERIFY(b->isEnabled());
    QCOMPARE(ui->StatusBar1->PanelText(), QString());
    QCOMPARE(form_->windowTitle(), kMainTitle);
    // The outer size includes the frame; the client area is what remains.
    QCOMPARE(form_->frameGeometry().size(), QSize(202, 446));
    QCOMPARE(form_->size(), QSize(202, 446) - (form_->frameGeometry().size() - form_->size()));
}

// What a user would see go wrong: the captions, the faces and sizes of the text, the
// accelerators and the keyboard order. Where each control sits is the form file's to say
// (the outer size as designed is startState's).
void TestUnit1::layoutAndFonts() {
    QCOMPARE(ui->Button4->text(), QString("Ｈｅｌｐ"));
    QCOMPARE(ui->Button5->text(), QString("Ａｂｏｕｔ．．．"));
    QCOMPARE(ui->Label1->buddy(), ui->Edit1);
    QCOMPARE(ui->Label2->buddy(), ui->Edit2);
    QCOMPARE(ui->Button1->font().pixelSize(), 15);
    QVERIFY(ui->Button1->font().bold());
    QCOMPARE(ui->Edit1->font().pixelSize(), 15);
    QCOMPARE(ui->StatusBar1->font().pixelSize(), 12);
    QVERIFY(!ui->StatusBar1->font().bold());
    // The designed face is drawn with a Japanese gothic face.
    QVERIFY2(QFontInfo(ui->Button1->font()).family().startsWith("IPA"),
             qPrintable(QFontInfo(ui->Button1->font()).family()));
    QVERIFY(QFontMetrics(ui->Button1->font()).inFont(QChar(u'読')));
    // Named as the widgets are made, so that it is found without a search; the designed face
    // is named after it only where it is installed, as a face the font system lacks costs a
    // search for fallbacks of every font.
    QStringList named{"IPAPGothic"};
    if (QFontDatabase::families().contains("ＭＳ Ｐゴシック")) named << "ＭＳ Ｐゴシック";
    QCOMPARE(ui->Button1->font().families(), named);
    for (const QWidget* w : form_->findChildren<QWidget*>())
        QCOMPARE(w->font().families().value(0), QString("IPAPGothic"));

    // Keyboard order, with the field frame shown.
    ui->TabControl1->show();
    ui->Edit1->setText("1");
    ui->Edit2->setText("2");
    ui->Button2->setEnabled(true);
    ui->Button3->setEnabled(true);
    // The frame around the fields is no stop of its own.
    const QList<QWidget*> order{ui->Button1, ui->Button2, ui->Button3, ui->Button4,
                                ui->Button5, ui->Edit1,   ui->Edit2,   ui->Button6};
    ui->Button1->setFocus();
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    QCOMPARE(driver_->seen.size(), 0);
}

void TestUnit1::statusBarShowsTheFileName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");    // the window's; 0: as designed
    QTest::addColumn<QString>("ends"); // what the drawn text ends with
    QTest::addColumn<bool>("whole");   // drawn as it is
    const QString deep = "/home/bob/Games/Quillmar/SAVE1.QLM";
    QTest::newRow("a short path: whole") << "/g/SAVE1.QLM" << 0 << "/g/SAVE1.QLM" << true;
    QTest::newRow("a deep path: the name kept") << deep << 0 << "/SAVE1.QLM" << false;
    QTest::newRow("a deep path in a wide window: whole") << deep << 700 << deep << true;
    QTest::newRow("a name longer than the bar: cut in its middle")
        << "/g/" + QString(80, 'x') + "SAVE1.QLM" << 0 << "SAVE1.QLM" << false;
}

void TestUnit1::statusBarShowsTheFileName() {
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(QString, ends);
    QFETCH(bool, whole);
    if (width) form_->resize(width, form_->height());
    ui->StatusBar1->SetPanelText(file);
    QLabel* panel = ui->StatusBar1->Panel();
    QCOMPARE(ui->StatusBar1->PanelText(), file);
    QCOMPARE(panel->toolTip(), file);
    QCOMPARE(panel->accessibleDescription(), file);
    const QString shown = ui->StatusBar1->ShownText();
    QVERIFY2(shown.endsWith(ends), qPrintable(shown));
    QCOMPARE(shown == file, whole);
    QCOMPARE(shown.contains(u'…'), !whole);
    QVERIFY2(shown.startsWith("/"), qPrintable(shown));
    // All of it is seen: left of the size grip.
    auto* grip = ui->StatusBar1->findChild<QSizeGrip*>();
    QVERIFY(grip && grip->isVisible());
    QVERIFY(panel->x() + panel->fontMetrics().horizontalAdvance(shown) < grip->x());
}

void TestUnit1::openShowsFields() {
    writeBytes(path("SAVE1.QLM"), saveWith(2000000000, -1));
    open(path("SAVE1.QLM"));
    QCOMPARE(driver_->seen.size(), 1);
    QCOMPARE(driver_->seen[0].kind, QString("QFileDialog"));
    QCOMPARE(ui->StatusBar1->PanelText(), path("SAVE1.QLM"));
    QVERIFY(ui->TabControl1->isVisible());
    QVERIFY(ui->Button2->isEnabled() && ui->Button3->isEnabled());
    QCOMPARE(ui->Edit1->text(), QString("2000000000"));
    QCOMPARE(ui->Edit2->text(), QString("-1"));

    // The lowest value shows, but it does not convert back.
    writeBytes(path("min.qlm"), saveWith(-2147483647 - 1, 5));
    open(path("min.qlm"));
    QCOMPARE(ui->Edit1->text(), QString("-2147483648"));
    leave(ui->Edit1, "-2147483648");
    QCOMPARE(driver_->seen.size(), 3);
    QCOMPARE(driver_->seen[2].text, kNotANumber.arg("-2147483648") + ".");
    QCOMPARE(driver_->seen[2].icon, QMessageBox::Critical);
    QCOMPARE(driver_->seen[2].title, Application::Title());
}

void TestUnit1::openDialogFiltersSaves() {
    for (const char* name : {"SAVE1.QLM", "save2.qlm", "Save3.Qlm", "notes.txt", "SAVE1.BAK"})
        writeBytes(path(name), "x");
    // The real dialog of the Open button: its filter, and the files it then lists.
    const QStringList saves = {"SAVE1.QLM", "Save3.Qlm", "save2.qlm"};
    QStringList filters, shown;
    bool ownDialog = false;
    driver_->push([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return;
        filters = dialog->nameFilters();
        ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(dir_->path());
        auto* view = dialog->findChild<QListView*>("listView");
        auto* poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, dialog, [&, view, dialog] {
            shown.clear();
            for (int r = 0; view && r < view->model()->rowCount(view->rootIndex()); ++r)
                shown << view->model()->index(r, 0, view->rootIndex()).data().toString();
            shown.sort();
            if (shown == saves) dialog->reject(); // else the driver gives up on it
        });
        poll->start(10);
    });
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
    QCOMPARE(filters, QStringList{"セーブデータ（*.QLM） (*.[qQ][lL][mM])"});
    QVERIFY(ownDialog);
    QCOMPARE(shown, saves);
}

void TestUnit1::openCancelledOrMissing_data() {
    QTest::addColumn<bool>("loadedFirst");
    QTest::addColumn<QString>("name"); // empty: cancel the dialog
    QTest::newRow("cancel, no file") << false << "";
    QTest::newRow("cancel, loaded") << true << "";
    QTest::newRow("missing file, no file") << false << "gone.qlm";
    QTest::newRow("missing file, loaded") << true << "gone.qlm";
}

void TestUnit1::openCancelledOrMissing() {
    QFETCH(bool, loadedFirst);
    QFETCH(QString, name);
    writeBytes(path("SAVE1.QLM"), saveWith(10, 20));
    if (loadedFirst) open(path("SAVE1.QLM"));
    const QString loaded = loadedFirst ? path("SAVE1.QLM") : QString();
    const qsizetype before = driver_->seen.size();
    if (name.isEmpty()) {
        driver_->cancelFile();
    } else {
        driver_->chooseFile(path(name));
        driver_->press("OK");
    }
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
    // A cancel shows nothing; a failed load its message. Neither changes anything else.
    if (name.isEmpty()) {
        QCOMPARE(driver_->seen.size(), before + 1); // the dialog alone
    } else {
        QCOMPARE(driver_->seen.size(), before + 2);
        const SeenBox& box = driver_->seen.last();
        QCOMPARE(box.text, kCannotOpen.arg(path(name)));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.title, Application::Title());
    }
    QCOMPARE(ui->StatusBar1->PanelText(), loaded);
    QCOMPARE(form_->Session1->FileName(), loaded);
    QCOMPARE(ui->TabControl1->isVisible(), loadedFirst);
    QCOMPARE(ui->Button3->isEnabled(), loadedFirst);
    if (loadedFirst) {
        QCOMPARE(ui->Edit1->text(), QString("10"));
        QCOMPARE(ui->Edit2->text(), QString("20"));
    }
}

void TestUnit1::exitCheck_data() {
    QTest::addColumn<int>("field"); // 1 funds, 2 population
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SeenBox>>("boxes"); // what leaving the box shows
    QTest::addColumn<QString>("after");
    // A value out of range: the range message; a text that is no number: the exception
    // display, titled as the application (this test program: "tst_unit1").
    const auto range = [](const QString& message) {
        return QList<SeenBox>{{"box", kRangeTitle, message, QMessageBox::Information, {"OK"}, {}}};
    };
    const auto error = [](const QString& text) {
        return QList<SeenBox>{
            {"box", "tst_unit1", kNotANumber.arg(text) + ".", QMessageBox::Critical, {"OK"}, {}}};
    };
    const QList<SeenBox> none;
    QTest::newRow("funds max") << 1 << "2000000000" << none << "2000000000";
    QTest::newRow("funds zero") << 1 << "0" << none << "0";
    QTest::newRow("blanks kept as typed") << 1 << " 007 " << none << " 007 ";
    QTest::newRow("hex kept as typed") << 1 << "$10" << none << "$10";
    QTest::newRow("funds above max") << 1 << "2000000001" << range(kFundsInvalid) << "0";
    QTest::newRow("funds negative") << 1 << "-1" << range(kFundsInvalid) << "0";
    QTest::newRow("hex all ones") << 1 << "$FFFFFFFF" << range(kFundsInvalid) << "0";
    QTest::newRow("hex sign bit") << 1 << "$80000000" << range(kFundsInvalid) << "0";
    QTest::newRow("population max") << 2 << "99999999" << none << "99999999";
    QTest::newRow("population above max") << 2 << "100000000" << range(kPopulationInvalid) << "0";
    QTest::newRow("int max") << 2 << "2147483647" << range(kPopulationInvalid) << "0";
    QTest::newRow("lowest decimal") << 2 << "-2147483647" << range(kPopulationInvalid) << "0";
    QTest::newRow("letters") << 1 << "12a" << error("12a") << "12a";
    QTest::newRow("empty") << 2 << "" << error("") << "";
    QTest::newRow("grouping") << 2 << "1,000" << error("1,000") << "1,000";
    QTest::newRow("too big") << 1 << "2147483648" << error("2147483648") << "2147483648";
}

void TestUnit1::exitCheck() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QList<SeenBox>, boxes);
    QFETCH(QString, after);
    writeBytes(path("SAVE1.QLM"), saveWith(1, 2));
    open(path("SAVE1.QLM"));
    QLineEdit* edit = field == 1 ? ui->Edit1 : ui->Edit2;
    const qsizetype before = driver_->seen.size();
    leave(edit, text);
    QCOMPARE(edit->text(), after);
    const QList<SeenBox> shown = driver_->seen.mid(before);
    QCOMPARE(shown.size(), boxes.size());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        QCOMPARE(shown[i].text, boxes[i].text);
        QCOMPARE(shown[i].icon, boxes[i].icon);
        QCOMPARE(shown[i].title, boxes[i].title);
        QCOMPARE(shown[i].buttons, boxes[i].buttons);
    }
    // The file image is never touched by the check.
    QCOMPARE(form_->Session1->Value(kFunds), 1);
}

void TestUnit1::exitCheckOnlyWhenFocusStaysInWindow() {
    writeBytes(path("SAVE1.QLM"), saveWith(1, -1));
    open(path("SAVE1.QLM"));
    // Unchanged text is checked too; a click on a button checks before the click acts.
    form_->activateWindow();
    QTRY_VERIFY(form_->isActiveWindow());
    ui->Edit2->setFocus();
    QTRY_VERIFY(ui->Edit2->hasFocus());
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    QCOMPARE(driver_->seen.size(), 2);
    QCOMPARE(driver_->seen[1].title, kRangeTitle);
    QCOMPARE(ui->Edit2->text(), QString("-1")); // the click's Clear came after the reset
    // Another window taking the focus is no exit.
    ui->Edit2->setFocus();
    QTRY_VERIFY(ui->Edit2->hasFocus());
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(driver_->seen.size(), 2);
}

void TestUnit1::clearDiscardsTyping() {
    writeBytes(path("SAVE1.QLM"), saveWith(500, 600));
    open(path("SAVE1.QLM"));
    ui->Edit1->setText("$10");
    ui->Edit2->setText("12a");
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    QCOMPARE(ui->Edit1->text(), QString("500"));
    QCOMPARE(ui->Edit2->text(), QString("600"));
}

void TestUnit1::writeMakesBackupFirst() {
    const QByteArray original = saveWith(500, 600);
    writeBytes(path("SAVE1.QLM"), original);
    writeBytes(path("SAVE1.BAK"), "an old backup");
    open(path("SAVE1.QLM"));
    ui->Edit1->setText(" 1234 ");
    ui->Edit2->setText("$10");
    driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(driver_->seen.last().text, kWritten);
    QCOMPARE(driver_->seen.last().icon, QMessageBox::NoIcon);
    QCOMPARE(readBytes(path("SAVE1.BAK")), original);
    const QByteArray first = saveWith(1234, 16);
    QCOMPARE(readBytes(path("SAVE1.QLM")), first);
    QCOMPARE(ui->Edit1->text(), QString(" 1234 ")); // kept as typed

    ui->Edit1->setText("99");
    driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(readBytes(path("SAVE1.BAK")), first);
    QCOMPARE(readBytes(path("SAVE1.QLM")), saveWith(99, 16));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
}

void TestUnit1::writeStoppedByText() {
    const QByteArray original = saveWith(500, 600);
    writeBytes(path("SAVE1.QLM"), original);
    open(path("SAVE1.QLM"));
    ui->Edit1->setText("777");
    ui->Edit2->setText("12a");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(driver_->seen.last().text, kNotANumber.arg("12a") + ".");
    QCOMPARE(driver_->seen.last().icon, QMessageBox::Critical);
    // Checked before anything else: no backup made, nothing stored in the image.
    QCOMPARE(readBytes(path("SAVE1.QLM")), original);
    QVERIFY(!QFile::exists(path("SAVE1.BAK")));
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    QCOMPARE(ui->Edit1->text(), QString("500"));
    QCOMPARE(ui->Edit2->text(), QString("600"));
}

// A write that fails leaves nothing typed in the image: Clear shows what the save holds.
void TestUnit1::writeFailedKeepsWhatIsOnDisk() {
    const QByteArray original = saveWith(500, 600);
    writeBytes(path("SAVE1.QLM"), original);
    open(path("SAVE1.QLM"));
    ui->Edit1->setText("99");
    driver_->press("OK");
    {
        const FileSizeLimit limit(20000);
        QTest::mouseClick(ui->Button3, Qt::LeftButton);
    }
    QCOMPARE(boxTexts(1), QStringList{kWriteError});
    QCOMPARE(readBytes(path("SAVE1.QLM")), original);
    QVERIFY(!QFile::exists(path("SAVE1.BAK")));
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    QCOMPARE(ui->Edit1->text(), QString("500"));
}

void TestUnit1::writeAfterCancelledOpen() {
    // The cancelled open and a failed one leave the loaded save the one that is written.
    const QByteArray original = saveWith(500, 600);
    writeBytes(path("SAVE1.QLM"), original);
    open(path("SAVE1.QLM"));
    driver_->cancelFile();
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
    driver_->chooseFile(path("none.QLM"));
    driver_->press("OK");
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
    ui->Edit1->setText("1");
    driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(driver_->seen.last().text, kWritten);
    QCOMPARE(readBytes(path("SAVE1.QLM")), saveWith(1, 600));
    QCOMPARE(readBytes(path("SAVE1.BAK")), original);
    QVERIFY(!QFile::exists(path("none.QLM")));
}

void TestUnit1::exitQuestion() {
    driver_->press(kNo);
    QTest::mouseClick(ui->Button6, Qt::LeftButton);
    const SeenBox& box = driver_->seen.last();
    QCOMPARE(box.text, kExitQuestion);
    QCOMPARE(box.title, QString("終了"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QStringList({kYes, kNo}));
    QCOMPARE(box.defaultButton, kYes);
    QVERIFY(form_->isVisible());

    driver_->press(kYes);
    QTest::mouseClick(ui->Button6, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    QCOMPARE(driver_->seen.size(), 2);

    // The close box closes without a question.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QVERIFY(form_->close());
    QCOMPARE(driver_->seen.size(), 2);
}

void TestUnit1::helpShowsTopicOne_data() {
    QTest::addColumn<bool>("present");
    QTest::newRow("help file present") << true;
    QTest::newRow("help file missing") << false;
}

void TestUnit1::helpShowsTopicOne() {
    QFETCH(bool, present);
    // The help file follows the executable: this test program's own.
    QCOMPARE(Application::HelpFile(), QCoreApplication::applicationFilePath() + ".HLP");
    const QString help = path("qlmedit.HLP");
    if (present) QVERIFY(QFile::copy(QFINDTESTDATA("../../resources/help/qlmedit.html"), help));
    Application::SetHelpFile(help);
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(ui->Button4, Qt::LeftButton);
        THelpViewer* viewer = THelpViewer::Instance();
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(!viewer->isModal());
        QCOMPARE(viewer->File(), help);
        QCOMPARE(viewer->Context(), 1);
        const QString text = viewer->Browser()->toPlainText();
        if (present)
            QVERIFY2(text.contains("資金") && text.contains(".BAK"), qPrintable(text));
        else
            QVERIFY2(text.contains("開けません") && text.contains(help), qPrintable(text));
    }
    QCOMPARE(driver_->seen.size(), 0); // the editor says nothing of its own
    THelpViewer::Instance()->close();
}

void TestUnit1::helpWindowBehaves() {
    const QString help = path("qlmedit.HLP");
    QVERIFY(QFile::copy(QFINDTESTDATA("../../resources/help/qlmedit.html"), help));
    Application::SetHelpFile(help);
    QTest::mouseClick(ui->Button4, Qt::LeftButton);
    QPointer<THelpViewer> viewer = THelpViewer::Instance();
    QVERIFY(viewer && viewer->isVisible());
    // Centred on the main window's screen, and fits it.
    const QRect area = form_->screen()->availableGeometry();
    QVERIFY(area.contains(viewer->geometry()));
    QVERIFY((viewer->geometry().center() - area.center()).manhattanLength() <= 2);
    QVERIFY(viewer->width() >= 400 && viewer->height() >= 300);
    // A second press brings the same window back at topic 1.
    viewer->Browser()->verticalScrollBar()->setValue(0);
    viewer->Browser()->scrollToAnchor("context-2");
    QTest::mouseClick(ui->Button4, Qt::LeftButton);
    QCOMPARE(THelpViewer::Instance(), viewer.data());
    QCOMPARE(viewer->Context(), 1);
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer.data()));
    QTest::keyClick(viewer->Browser(), Qt::Key_Escape);
    QTRY_VERIFY(!viewer); // closed, and gone
}

namespace {

// Drags mime onto target as a file manager would: enter, then drop. Returns whether the
// target took the drag, and whether it took the drop.
std::pair<bool, bool> dragOnto(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QStringList text;
    for (const QUrl& url : urls)
        text << url.toString();
    mime.setText(text.join('\n')); // file managers offer the names as text too
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted()) QApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), enter.isAccepted() && drop.isAccepted()};
}

} // namespace

void TestUnit1::dropOpens_data() {
    QTest::addColumn<QString>("target");   // the control dropped on
    QTest::addColumn<QStringList>("urls"); // "FILE" and "MISSING" stand for local files
    QTest::addColumn<bool>("taken");       // the window takes the drag and the drop
    // Then: the file loaded (whose funds show, and which Write writes), the boxes shown (%1:
    // the missing file).
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("funds");
    QTest::addColumn<QStringList>("boxes");
    const QStringList dropped{"SAVE1.QLM", "777"}, kept{"first.QLM", "1"};
    const auto row = [](const char* name, const QString& target, const QStringList& urls,
                        bool taken, const QStringList& then, const QStringList& boxes) {
        QTest::newRow(name) << target << urls << taken << then[0] << then[1] << boxes;
    };
    row("a save on the window", "", {"FILE"}, true, dropped, {});
    row("a save on a button", "Button3", {"FILE"}, true, dropped, {});
    row("a save on the funds box", "Edit1", {"FILE"}, true, dropped, {});
    row("a save on the population box", "Edit2", {"FILE"}, true, dropped, {});
    row("several files: the first", "", {"FILE", "MISSING"}, true, dropped, {});
    row("a missing file", "", {"MISSING"}, true, kept, {kCannotOpen});
    row("a remote file", "", {"https://example.org/SAVE1.QLM"}, false, kept, {});
    row("a remote file on an edit box", "Edit1", {"sftp://host/SAVE1.QLM"}, false, kept, {});
    // "FILE" in a URL stands for the local file's path.
    row("a file of another machine", "", {"file://otherhostFILE"}, false, kept, {});
    row("a file of this machine, named by its host", "", {"file://LOCALHOSTFILE"}, true, dropped,
        {});
}

void TestUnit1::dropOpens() {
    QFETCH(QString, target);
    QFETCH(QStringList, urls);
    QFETCH(bool, taken);
    QFETCH(QString, loaded);
    QFETCH(QString, funds);
    QFETCH(QStringList, boxes);
    // Loaded first, so that the edit boxes are there to drop on.
    writeBytes(path("first.QLM"), saveWith(1, 2));
    open(path("first.QLM"));
    QTRY_VERIFY(ui->TabControl1->isVisible());
    writeBytes(path("SAVE1.QLM"), saveWith(777, 888));
    QList<QUrl> list;
    for (const QString& u : urls)
        list << (u == "FILE"      ? QUrl::fromLocalFile(path("SAVE1.QLM"))
                 : u == "MISSING" ? QUrl::fromLocalFile(path("none.QLM"))
                                  : QUrl(QString(u).replace("FILE", path("SAVE1.QLM"))));
    for (QString& box : boxes)
        box = box.arg(path("none.QLM"));
    QWidget* on = target.isEmpty() ? form_.get() : form_->findChild<QWidget*>(target);
    QVERIFY(on);
    const qsizetype before = driver_->seen.size();
    const auto [entered, dropped] = dragOnto(on, list);
    QCOMPARE(entered, taken);
    QCOMPARE(dropped, taken);
    QTRY_COMPARE(ui->StatusBar1->PanelText(), path(loaded));
    QTRY_COMPARE(ui->Edit1->text(), funds);
    QCOMPARE(form_->Session1->FileName(), path(loaded));
    QTRY_COMPARE(boxTexts(before), boxes);
    // Write then goes to the file loaded, as after the dialog.
    driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QTRY_COMPARE(boxTexts(before), boxes + QStringList{kWritten});
    QVERIFY(QFile::exists(path(loaded).chopped(4) + ".BAK"));
    // Never pasted as text.
    QVERIFY(!ui->Edit1->text().contains(':'));
    QVERIFY(!ui->Edit2->text().contains(':'));
}

void TestUnit1::dropRefusedWhileABoxIsUp() {
    writeBytes(path("SAVE1.QLM"), saveWith(777, 888));
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QTRY_COMPARE(QApplication::activeModalWidget(), &box);
    const auto [entered, dropped] = dragOnto(form_.get(), {QUrl::fromLocalFile(path("SAVE1.QLM"))});
    QVERIFY(!entered && !dropped);
    box.close();
    QCoreApplication::processEvents();
    QCOMPARE(ui->StatusBar1->PanelText(), QString());
    QVERIFY(ui->TabControl1->isHidden());
    driver_->seen.clear(); // the box above was the test's own
}

void TestUnit1::handedOverOpens_data() {
    QTest::addColumn<QString>("name");      // handed over by a later start; empty: none
    QTest::addColumn<QString>("before");    // "minimized", "a box up" or empty
    QTest::addColumn<QString>("funds");     // shown after; empty: the fields stay hidden
    QTest::addColumn<QStringList>("boxes"); // shown by the window
    QTest::addColumn<QString>("status");    // the status bar's file after; empty: none
    QTest::newRow("a save") << "SAVE1.QLM"
                            << ""
                            << "777" << QStringList{} << "SAVE1.QLM";
    QTest::newRow("a save to a minimized window") << "SAVE1.QLM"
                                                  << "minimized"
                                                  << "777" << QStringList{} << "SAVE1.QLM";
    QTest::newRow("a save while a box is up: opened after it")
        << "SAVE1.QLM"
        << "a box up"
        << "777" << QStringList{} << "SAVE1.QLM";
    QTest::newRow("none: only to the front") << ""
                                             << ""
                                             << "" << QStringList{} << "";
    // a failed open changes nothing: no file was loaded before, none is after
    QTest::newRow("a missing file") << "none.QLM"
                                    << ""
                                    << "" << QStringList{kCannotOpen} << "";
}

void TestUnit1::handedOverOpens() {
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(QString, funds);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);
    writeBytes(path("SAVE1.QLM"), saveWith(777, 888));
    const QString file = name.isEmpty() ? QString() : path(name);
    if (before == "minimized") form_->showMinimized();
    QMessageBox box;
    if (before == "a box up") {
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &box);
    }
    for (qsizetype i = 0; i < boxes.size(); ++i)
        driver_->press("OK");
    form_->OpenHandedOver(file);
    QVERIFY(!form_->isMinimized());
    if (before == "a box up") {
        QCoreApplication::processEvents();
        QCOMPARE(ui->StatusBar1->PanelText(), QString()); // the box is answered first
        box.close();
        driver_->seen.clear(); // the box above was the test's own
    }
    QTRY_COMPARE(driver_->seen.size(), boxes.size());
    for (qsizetype i = 0; i < boxes.size(); ++i)
        QCOMPARE(driver_->seen[i].text, boxes[i].arg(file));
    QTRY_COMPARE(ui->StatusBar1->PanelText(), status.isEmpty() ? QString() : path(status));
    QCOMPARE(ui->TabControl1->isVisible(), !funds.isEmpty());
    if (!funds.isEmpty()) {
        QTRY_COMPARE(ui->Edit1->text(), funds);
        QCOMPARE(form_->Session1->FileName(), file);
    }
}

void TestUnit1::typedValuesAskFirst_data() {
    QTest::addColumn<QString>("how");    // "handed over", "dropped" or "opened" (the Open button)
    QTest::addColumn<QString>("typed");  // the funds box's text before; the save holds 500
    QTest::addColumn<QString>("name");   // the save that comes
    QTest::addColumn<QString>("answer"); // empty: nothing asked
    QTest::addColumn<QString>("funds");  // shown after
    for (const char* how : {"handed over", "dropped"}) {
        QTest::addRow("%s, typed, No: the values and the save stay", how)
            << how << "1234"
            << "SAVE2.QLM" << kNo << "1234";
        QTest::addRow("%s, typed, Yes: the other save", how) << how << "1234"
                                                             << "SAVE2.QLM" << kYes << "777";
    }
    QTest::newRow("the same save handed over again, typed, No") << "handed over"
                                                                << "1234"
                                                                << "SAVE1.QLM" << kNo << "1234";
    QTest::newRow("a text that is no number, No") << "handed over"
                                                  << "12a"
                                                  << "SAVE2.QLM" << kNo << "12a";
    QTest::newRow("the value as loaded, written otherwise: nothing asked") << "handed over"
                                                                           << " 0500 "
                                                                           << "SAVE2.QLM"
                                                                           << ""
                                                                           << "777";
    QTest::newRow("nothing typed: nothing asked") << "dropped"
                                                  << "500"
                                                  << "SAVE2.QLM"
                                                  << ""
                                                  << "777";
    QTest::newRow("the Open button: the user chose to open") << "opened"
                                                             << "1234"
                                                             << "SAVE2.QLM"
                                                             << ""
                                                             << "777";
}

// What was typed and not written is never dropped unasked by a save from outside the window.
void TestUnit1::typedValuesAskFirst() {
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QString, funds);
    writeBytes(path("SAVE1.QLM"), saveWith(500, 600));
    writeBytes(path("SAVE2.QLM"), saveWith(777, 888));
    open(path("SAVE1.QLM"));
    QTRY_VERIFY(ui->TabControl1->isVisible());
    ui->Edit1->setText(typed);
    const qsizetype before = driver_->seen.size();
    if (!answer.isEmpty()) driver_->press(answer);
    const QString file = path(name);
    if (how == "handed over")
        form_->OpenHandedOver(file);
    else if (how == "dropped")
        QCOMPARE(dragOnto(form_.get(), {QUrl::fromLocalFile(file)}).second, true);
    else
        open(file);
    const bool opens = answer != kNo;
    QTRY_COMPARE(ui->StatusBar1->PanelText(), path(opens ? name : "SAVE1.QLM"));
    QTRY_COMPARE(ui->Edit1->text(), funds);
    QCOMPARE(form_->Session1->FileName(), path(opens ? name : "SAVE1.QLM"));
    if (answer.isEmpty()) {
        QCOMPARE(driver_->seen.size(), before + (how == "opened" ? 1 : 0)); // the open dialog
        return;
    }
    QTRY_COMPARE(driver_->seen.size(), before + 1);
    const SeenBox& box = driver_->seen.last();
    QCOMPARE(box.text, kTypedQuestion);
    QCOMPARE(box.title, kConfirmTitle);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QStringList({kYes, kNo}));
    QCOMPARE(box.defaultButton, kNo);
    if (!opens) {
        // The loaded save is still the one that Write writes, with what was typed.
        QCOMPARE(ui->Edit2->text(), QString("600"));
        ui->Edit1->setText("4321");
        driver_->press("OK");
        QTest::mouseClick(ui->Button3, Qt::LeftButton);
        QCOMPARE(driver_->seen.last().text, kWritten);
        QCOMPARE(readBytes(path("SAVE1.QLM")), saveWith(4321, 600));
        QCOMPARE(readBytes(path("SAVE2.QLM")), saveWith(777, 888));
    }
}

void TestUnit1::dialogStartsWhereTheSavesAre() {
    QDir(dir_->path()).mkpath("wine/drive_c/users/player/saves");
    qputenv("WINEPREFIX", QFile::encodeName(path("wine")));
    const QString saves = path("wine/drive_c/users/player/saves");
    writeBytes(saves + "/SAVE1.QLM", saveWith(1, 2));
    QString startedIn;
    QList<QUrl> places;
    const auto look = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        startedIn = dialog ? dialog->directory().absolutePath() : QString();
        places = dialog ? dialog->sidebarUrls() : QList<QUrl>();
        if (dialog) dialog->reject();
    };
    // Without a remembered folder the dialog starts where Qt's does, and offers the Wine
    // prefix's drive_c and the home folder.
    driver_->push(look);
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
    QTRY_VERIFY(!startedIn.isEmpty());
    QVERIFY(startedIn != saves);
    QVERIFY(places.contains(QUrl::fromLocalFile(path("wine/drive_c"))));
    QVERIFY(places.contains(QUrl::fromLocalFile(QDir::homePath())));
    // A save chosen: the next dialog starts in its folder, also in a later run.
    open(saves + "/SAVE1.QLM");
    QTRY_VERIFY(ui->TabControl1->isVisible());
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            form_ = std::make_unique<TForm1>(); // the next run of the program
            controls_ = std::make_unique<Form1Controls>(form_.get());
            ui = controls_.get();
            form_->show();
        }
        startedIn.clear();
        driver_->push(look);
        QTest::mouseClick(ui->Button1, Qt::LeftButton);
        QTRY_VERIFY(!startedIn.isEmpty());
        QCOMPARE(startedIn, saves);
    }
    // A folder that is gone, or a state file that is no text of ours, is ignored.
    writeBytes(path("state/qlmedit/last-folder"), QFile::encodeName(path("gone")));
    TForm1 gone;
    startedIn.clear();
    driver_->push(look);
    QTest::mouseClick(Form1Controls(&gone).Button1, Qt::LeftButton);
    QTRY_VERIFY(!startedIn.isEmpty());
    QVERIFY(startedIn != path("gone"));
    qunsetenv("WINEPREFIX");
    driver_->seen.clear(); // the load boxes of the cancelled opens
}

void TestUnit1::screenReadersGetNamesAndRoles() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), kMainTitle);
    writeBytes(path("SAVE1.QLM"), saveWith(1000, 5000));
    open(path("SAVE1.QLM"));
    QTRY_VERIFY(ui->TabControl1->isVisible());
    const int before = int(driver_->seen.size());
    // The edit boxes by their labels, each value whole, as one run without attributes: a
    // reader that joins runs of no length loses the last digit.
    for (const auto& [edit, name, value] :
         {std::tuple{ui->Edit1, QString("資金"), QString("1000")},
          std::tuple{ui->Edit2, QString("人口"), QString("5000")}}) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(edit);
        QCOMPARE(box->role(), QAccessible::EditableText);
        QCOMPARE(box->text(QAccessible::Name), name);
        QCOMPARE(box->text(QAccessible::Value), value);
        QVERIFY(box->state().editable && !box->state().readOnly);
        QAccessibleTextInterface* text = box->textInterface();
        QCOMPARE(text->text(0, text->characterCount()), value);
        int start = -1, end = -1;
        text->attributes(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 4));
    }
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(ui->TabControl1);
    QCOMPARE(frame->text(QAccessible::Name), QString("資金と人口"));
    QCOMPARE(frame->role(), QAccessible::Grouping);
    QVERIFY(!frame->state().focusable);
    // Full-width captions would be spelled out letter by letter.
    for (const auto& [button, name] : {std::pair{ui->Button4, QString("ヘルプ")},
                                       std::pair{ui->Button5, QString("バージョン情報")}}) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(b->role(), QAccessible::PushButton);
        QCOMPARE(b->text(QAccessible::Name), name);
    }
    // Every box names its text, its buttons and its icon; no image goes unnamed.
    QStringList problems;
    QList<QAccessible::Role> roles;
    QStringList descriptions;
    const auto inspect = [&](QWidget* w) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w);
        QStringList names;
        for (int i = 0; i < box->childCount(); ++i) {
            QAccessibleInterface* child = box->child(i);
            if (child->state().invisible) continue;
            const QString name = child->text(QAccessible::Name);
            if (name.isEmpty() && (child->role() == QAccessible::Graphic ||
                                   child->role() == QAccessible::StaticText ||
                                   child->role() == QAccessible::PushButton))
                problems << QString("unnamed %1").arg(int(child->role()));
            names << name;
        }
        if (!names.join('|').contains(qobject_cast<QMessageBox*>(w)->text()))
            problems << "no text in " + names.join('|');
        roles << box->role();
        descriptions << box->text(QAccessible::Description);
        if (box->text(QAccessible::Name) != w->windowTitle())
            problems << "box not named by its caption";
        qobject_cast<QMessageBox*>(w)->buttons().constLast()->click(); // いいえ / OK
    };
    driver_->push(inspect);
    QTest::mouseClick(ui->Button6, Qt::LeftButton); // the exit question, with its icon
    driver_->push(inspect);
    leave(ui->Edit1, "-5"); // the range message, with its icon
    driver_->push(inspect);
    QTest::mouseClick(ui->Button3, Qt::LeftButton); // a plain message, without an icon
    QTRY_COMPARE(driver_->seen.size(), before + 3);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
    // A question and a warning call for attention; a result is only a dialog.
    QCOMPARE(roles, (QList<QAccessible::Role>{QAccessible::AlertMessage, QAccessible::AlertMessage,
                                              QAccessible::Dialog}));
    // A reader says an alert's text from its label, and a description after it: an alert's
    // text is there once. In a dialog it skips so short a label: the text is its description.
    QCOMPARE(descriptions, (QStringList{"", "", kWritten}));
}

void TestUnit1::changedOnDiskAsks_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("answer"); // empty: no question expected
    // The game saves again: its newer file, as a whole different save of the same size.
    const Change inPlace = [](const QString& save, const QByteArray& loaded) {
        const QByteArray game = patternBytes(loaded.size(), 9);
        rewriteInPlace(save, game);
        return game;
    };
    const Change byRename = [](const QString& save, const QByteArray& loaded) {
        const QByteArray game = patternBytes(loaded.size(), 9);
        const QString temp = save.chopped(4) + ".tmp";
        writeBytes(temp, game);
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(save).constData()))
            qFatal("cannot rename");
        return game;
    };
    const Change removed = [](const QString& save, const QByteArray&) {
        if (!QFile::remove(save)) qFatal("cannot remove");
        return QByteArray();
    };
    const Change touched = [](const QString& save, const QByteArray& loaded) {
        setModified(save, true);
        return loaded;
    };
    for (const auto& [name, change] : {std::pair{"rewritten in place, same size", inPlace},
                                       {"replaced by rename", byRename},
                                       {"removed", removed},
                                       {"only its times touched", touched}})
        for (const QString& answer : {kYes, kNo})
            QTest::addRow("%s, %s", name, answer == kYes ? "yes" : "no") << change << answer;
    QTest::newRow("unchanged") << Change([](const QString&, const QByteArray& loaded) {
        return loaded;
    }) << QString();
}

void TestUnit1::changedOnDiskAsks() {
    QFETCH(Change, change);
    QFETCH(QString, answer);
    const QString save = path("SAVE1.QLM"), bak = path("SAVE1.BAK");
    const QByteArray loaded = saveWith(500, 600);
    const QByteArray oldBackup = "an old backup";
    writeBytes(save, loaded);
    setModified(save, false); // saved by the game long before the load
    writeBytes(bak, oldBackup);
    open(save);
    QTRY_VERIFY(ui->Button3->isEnabled());
    const QByteArray onDisk = change(save, loaded); // what the game left

    ui->Edit1->setText("1234");
    const int before = int(driver_->seen.size());
    if (!answer.isEmpty()) driver_->press(answer);
    if (answer != kNo) driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QStringList texts;
    for (qsizetype i = before; i < driver_->seen.size(); ++i)
        texts << driver_->seen[i].text;
    if (!answer.isEmpty()) {
        const SeenBox& box = driver_->seen[before];
        QCOMPARE(box.text, kChangedQuestion);
        QCOMPARE(box.title, kConfirmTitle);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QStringList({kYes, kNo}));
        QCOMPARE(box.defaultButton, kNo);
    }
    const QByteArray written = saveWith(1234, 600); // the loaded image with the new funds
    if (answer == kNo) {
        QCOMPARE(texts, QStringList{kChangedQuestion});
        QCOMPARE(QFile::exists(save), !onDisk.isEmpty());
        QCOMPARE(readBytes(save), onDisk);
        QCOMPARE(readBytes(bak), oldBackup);
        // Clear shows the image as loaded, reads no disk, and the next write asks again.
        QTest::mouseClick(ui->Button2, Qt::LeftButton);
        QCOMPARE(ui->Edit1->text(), QString("500"));
        driver_->press(kNo);
        QTest::mouseClick(ui->Button3, Qt::LeftButton);
        QCOMPARE(driver_->seen.size(), before + 2);
        QCOMPARE(driver_->seen.last().text, kChangedQuestion);
        QCOMPARE(readBytes(save), onDisk);
        QCOMPARE(readBytes(bak), oldBackup);
        return;
    }
    QCOMPARE(texts,
             answer.isEmpty() ? QStringList{kWritten} : QStringList({kChangedQuestion, kWritten}));
    QCOMPARE(readBytes(save), written);
    // The backup keeps the file as the game left it; with nothing left, the old backup.
    QCOMPARE(readBytes(bak), onDisk.isEmpty() ? oldBackup : onDisk);

    // What was written is what a second write compares with, and Clear reads no disk.
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    ui->Edit1->setText("99");
    driver_->press("OK");
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(driver_->seen.size(), before + texts.size() + 1);
    QCOMPARE(driver_->seen.last().text, kWritten);
    QCOMPARE(readBytes(bak), written);
    QCOMPARE(readBytes(save), saveWith(99, 600));
}

void TestUnit1::writtenIsTheNewReference_data() {
    QTest::addColumn<QString>("targetName"); // the file the save's name reaches
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<bool>("inPlace"); // written where it is, same inode
    QTest::addColumn<bool>("linked");  // the save's name stays a link to the target
    QTest::newRow("a plain file: replaced")
        << "SAVE1.QLM" << Reach([](const QString&, const QString&) { return true; }) << false
        << false;
    QTest::newRow("a link: its target replaced")
        << "target.QLM" << Reach([](const QString& target, const QString& save) {
               return QFile::link(target, save);
           })
        << false << true;
    QTest::newRow("a second hard link: written in place")
        << "target.QLM" << Reach([](const QString& target, const QString& save) {
               return ::link(QFile::encodeName(target).constData(),
                             QFile::encodeName(save).constData()) == 0;
           })
        << true << false;
}

void TestUnit1::writtenIsTheNewReference() {
    QFETCH(QString, targetName);
    QFETCH(Reach, reach);
    QFETCH(bool, inPlace);
    QFETCH(bool, linked);
    const QString save = path("SAVE1.QLM");
    const QString target = path(targetName);
    writeBytes(target, saveWith(1, 2));
    setModified(target, false);
    QVERIFY(reach(target, save));
    open(save);
    QTRY_VERIFY(ui->Button3->isEnabled());
    struct stat first;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &first) == 0);
    // Held open, the first file keeps its inode number: a replacement cannot be given it again.
    QFile held(target);
    QVERIFY(held.open(QIODevice::ReadOnly));
    for (int write = 1; write <= 2; ++write) {
        ui->Edit1->setText(QString::number(write * 10));
        driver_->press("OK");
        QTest::mouseClick(ui->Button3, Qt::LeftButton);
        QCOMPARE(driver_->seen.last().text, kWritten);
        QCOMPARE(readBytes(target), saveWith(write * 10, 2));
    }
    QCOMPARE(driver_->seen.size(), 3); // the open dialog and two results: no question
    struct stat now;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &now) == 0);
    QCOMPARE(now.st_ino == first.st_ino, inPlace);
    if (linked) QCOMPARE(QFileInfo(save).symLinkTarget(), target);

    // The game saves after those writes: the third write asks.
    setModified(target, false);
    driver_->press(kNo);
    QTest::mouseClick(ui->Button3, Qt::LeftButton);
    QCOMPARE(driver_->seen.last().text, kChangedQuestion);
    QCOMPARE(readBytes(target), saveWith(20, 2));
}

void TestUnit1::openWhenShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("drawnWithValues"); // at its first paint
    QTest::newRow("a save") << "SAVE1.QLM" << true << true;
    QTest::newRow("a save over 64 MiB: loaded once drawn") << "BIG.QLM" << true << false;
    QTest::newRow("a missing file") << "none.QLM" << false << false;
    QTest::newRow("an unreadable file: a folder") << "folder.QLM" << false << false;
}

void TestUnit1::openWhenShown() {
    QFETCH(QString, name);
    QFETCH(bool, loads);
    QFETCH(bool, drawnWithValues);
    writeBytes(path("SAVE1.QLM"), saveWith(777, 888));
    writeBytes(path("BIG.QLM"), saveWith(777, 888, (qsizetype(64) << 20) + 1));
    QVERIFY(QDir(dir_->path()).mkdir("folder.QLM"));
    // A window of its own, named the file before it is on the screen, as at start-up.
    form_.reset();
    form_ = std::make_unique<TForm1>();
    controls_ = std::make_unique<Form1Controls>(form_.get());
    ui = controls_.get();
    // Whether the fields were there when the window was first drawn.
    std::optional<bool> fieldsAtFirstPaint;
    FirstPaintProbe probe(form_.get(), [&] { fieldsAtFirstPaint = ui->TabControl1->isVisible(); });
    form_->show();
    form_->OpenWhenShown(path(name));
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTRY_VERIFY(fieldsAtFirstPaint.has_value());
    // A save that loads is drawn once, with its values; one that does not, empty; a big one
    // is loaded once the window has been drawn, so that it does not stay black meanwhile.
    QCOMPARE(*fieldsAtFirstPaint, drawnWithValues);
    if (loads) {
        const QByteArray loaded = readBytes(path(name));
        QTRY_COMPARE(ui->Edit1->text(), QString("777"));
        QCOMPARE(ui->Edit2->text(), QString("888"));
        QCOMPARE(ui->StatusBar1->PanelText(), path(name));
        QVERIFY(ui->TabControl1->isVisible() && ui->Button3->isEnabled());
        QCOMPARE(driver_->seen.size(), 0);
        // Write goes to that file, as after the dialog.
        driver_->press("OK");
        QTest::mouseClick(ui->Button3, Qt::LeftButton);
        QCOMPARE(driver_->seen.last().text, kWritten);
        QCOMPARE(readBytes(path(QFileInfo(name).completeBaseName() + ".BAK")), loaded);
    } else {
        driver_->press("OK");
        QTRY_COMPARE(driver_->seen.size(), 1);
        QCOMPARE(driver_->seen[0].text, kCannotOpen.arg(path(name)));
        QCOMPARE(driver_->seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(driver_->seen[0].title, Application::Title());
        QCOMPARE(ui->StatusBar1->PanelText(), QString());
        QVERIFY(ui->TabControl1->isHidden() && !ui->Button3->isEnabled());
    }
}

void TestUnit1::keys_data() {
    QTest::addColumn<bool>("loaded");     // a save of 5 and 6 loaded first
    QTest::addColumn<QString>("typed");   // then typed into the funds box; null: nothing
    QTest::addColumn<Answers>("answers"); // how the boxes that come are answered
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QStringList>("boxes"); // what is shown, in order
    QTest::addColumn<QByteArray>("saved");  // the save afterwards
    QTest::addColumn<bool>("help");         // the help shows
    const Answers ok = [](ModalDriver& d) { d.press("OK"); };
    const Answers none = [](ModalDriver&) {};
    const QByteArray kept = saveWith(5, 6);
    QTest::newRow("Ctrl+O opens") << false << QString()
                                  << Answers([](ModalDriver& d) { d.cancelFile(); })
                                  << (Qt::CTRL | Qt::Key_O) << QStringList{"QFileDialog"} << kept
                                  << false;
    QTest::newRow("Ctrl+S writes") << true << QString() << ok << (Qt::CTRL | Qt::Key_S)
                                   << QStringList{kWritten} << kept << false;
    // A box whose check refuses its text takes the key: nothing is written.
    QTest::newRow("Ctrl+S checks the box left first: -5")
        << true << "-5" << ok << (Qt::CTRL | Qt::Key_S) << QStringList{kFundsInvalid} << kept
        << false;
    QTest::newRow("Ctrl+S checks the box left first: 2000000001")
        << true << "2000000001" << ok << (Qt::CTRL | Qt::Key_S) << QStringList{kFundsInvalid}
        << kept << false;
    QTest::newRow("Ctrl+S checks the box left first: $7FFFFFFF")
        << true << "$7FFFFFFF" << ok << (Qt::CTRL | Qt::Key_S) << QStringList{kFundsInvalid} << kept
        << false;
    QTest::newRow("Ctrl+S checks the box left first: 12a")
        << true << "12a" << ok << (Qt::CTRL | Qt::Key_S)
        << QStringList{kNotANumber.arg("12a") + "."} << kept << false;
    QTest::newRow("Ctrl+S after a passed check writes")
        << true << "77" << ok << (Qt::CTRL | Qt::Key_S) << QStringList{kWritten} << saveWith(77, 6)
        << false;
    QTest::newRow("Ctrl+S before a load does nothing")
        << false << QString() << none << (Qt::CTRL | Qt::Key_S) << QStringList{} << kept << false;
    QTest::newRow("F1 opens help") << false << QString() << none << QKeyCombination(Qt::Key_F1)
                                   << QStringList{} << kept << true;
    QTest::newRow("Ctrl+Q asks to exit")
        << true << QString() << Answers([](ModalDriver& d) { d.press(kNo); })
        << (Qt::CTRL | Qt::Key_Q) << QStringList{kExitQuestion} << kept << false;
}

void TestUnit1::keys() {
    QFETCH(bool, loaded);
    QFETCH(QString, typed);
    QFETCH(Answers, answers);
    QFETCH(QKeyCombination, key);
    QFETCH(QStringList, boxes);
    QFETCH(QByteArray, saved);
    QFETCH(bool, help);
    const QString save = path("SAVE1.QLM");
    writeBytes(save, saveWith(5, 6));
    Application::SetHelpFile(path("qlmedit.HLP"));
    if (loaded) {
        open(save);
        QTRY_VERIFY(ui->Button3->isEnabled());
    }
    if (!typed.isNull()) {
        form_->activateWindow();
        QTRY_VERIFY(form_->isActiveWindow());
        ui->Edit1->setFocus();
        QTRY_VERIFY(ui->Edit1->hasFocus());
        ui->Edit1->setText(typed);
    }
    const qsizetype before = driver_->seen.size();
    answers(*driver_);
    form_->activateWindow();
    QTRY_VERIFY(form_->isActiveWindow());
    QTest::keyClick(form_->windowHandle(), key.key(), key.keyboardModifiers());
    QTRY_COMPARE(driver_->seen.size(), before + boxes.size());
    QStringList shown;
    for (qsizetype i = before; i < driver_->seen.size(); ++i)
        shown << (driver_->seen[i].kind == "box" ? driver_->seen[i].text : driver_->seen[i].kind);
    QCOMPARE(shown, boxes);
    QVERIFY(form_->isVisible());
    QCOMPARE(readBytes(save), saved);
    QTRY_COMPARE(THelpViewer::Instance() && THelpViewer::Instance()->isVisible(), help);
    if (help) {
        QCOMPARE(THelpViewer::Instance()->Context(), 1);
        THelpViewer::Instance()->close();
    }
    // The captions stay; a screen reader learns the key from the button.
    QCOMPARE(ui->Button1->text(), QString("ファイル読み込み"));
    QCOMPARE(ui->Button1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(ui->Button3->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(ui->Button4->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(ui->Button6->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
