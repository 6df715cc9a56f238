/*
 * Drives a real QLineEdit through its accessibility interface and checks each result both there
 * and in the widget. The factory is installed once for the whole run; after that every data row
 * gets a fresh shown window, so text, echo mode, read-only state and undo history never carry
 * over. Calls go from the test to the interface and on to the edit, and the tests then compare
 * text, selection, undo and on-screen geometry. The geometry test also needs a repaint before it
 * measures, and the last test checks that a spin box's inner edit is left alone.
 */
#include "platform/widgets/LineEditInterface.h"

#include <functional>
#include <memory>
#include <QAccessible>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QSpinBox>
#include <QString>
#include <QtTest>
#include <QVariant>
#include <QWidget>
#include <utility>

using Act = std::function<void(QAccessibleInterface*)>;
// Test data columns hold their values in QVariant, so both types must be declared as metatypes, at
// global scope, before a column uses them.
Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(QLineEdit::EchoMode)

namespace {
QAccessibleEditableTextInterface* editable(QAccessibleInterface* r) {
    return r->editableTextInterface();
}
} // namespace

// What a screen reader gets of a real line edit in a shown window, through the interface the
// factory gives it.
class TestLineEditInterface : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void textIsOneRunAsShown_data();
    void textIsOneRunAsShown();
    void editsAsTyping_data();
    void editsAsTyping();
    void caretAndSelection();
    void charactersWhereDrawn_data();
    void charactersWhereDrawn();
    void spinBoxKeepsItsOwn();

private:
    // Qt owns the interface and keeps it while the edit lives, so tests ask for it again freely
    // and never delete it.
    QAccessibleInterface* reader() const { return QAccessible::queryAccessibleInterface(edit_); }
    std::unique_ptr<QWidget> window_;
    // A child of window_, which deletes it; it dangles between cleanup() and the next init().
    QLineEdit* edit_ = nullptr;
};

void TestLineEditInterface::initTestCase() {
    QAccessible::installFactory(LineEditInterface::create);
}

void TestLineEditInterface::init() {
    window_ = std::make_unique<QWidget>();
    edit_ = new QLineEdit(window_.get());
    // Placed away from the window's corner, so a position relative to the parent cannot pass for
    // one relative to the edit. At 97 pixels it is also too narrow for the 40-digit row, which has
    // to scroll.
    edit_->setGeometry(10, 20, 97, 23);
    window_->resize(200, 100);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestLineEditInterface::cleanup() {
    window_.reset();
}

void TestLineEditInterface::textIsOneRunAsShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QLineEdit::EchoMode>("echo");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a value") << "1000" << QLineEdit::Normal << "1000";
    QTest::newRow("one digit") << "0" << QLineEdit::Normal << "0";
    QTest::newRow("empty") << "" << QLineEdit::Normal << "";
    QTest::newRow("Japanese") << "資金と人口" << QLineEdit::Normal << "資金と人口";
    QTest::newRow("password: its mask") << "abc" << QLineEdit::Password << "●●●";
    QTest::newRow("no echo: nothing") << "abc" << QLineEdit::NoEcho << "";
}

// Every offset of the text, its end included, lies in the one run from 0 to the end: a reader
// that joins runs gets the whole text.
void TestLineEditInterface::textIsOneRunAsShown() {
    QFETCH(QString, text);
    QFETCH(QLineEdit::EchoMode, echo);
    QFETCH(QString, shown);
    edit_->setEchoMode(echo);
    edit_->setText(text);
    QAccessibleInterface* r = reader();
    QVERIFY(dynamic_cast<LineEditInterface*>(r));
    QCOMPARE(r->role(), QAccessible::EditableText);
    QCOMPARE(r->text(QAccessible::Value), shown);
    QAccessibleTextInterface* t = r->textInterface();
    QVERIFY(t && r->editableTextInterface());
    QCOMPARE(t->characterCount(), int(shown.size()));
    QCOMPARE(t->text(0, t->characterCount()), shown);
    // An end past the text is cut to it: "1000" gives "000". For an empty text even the start is
    // past the end, and the result must be empty.
    QCOMPARE(t->text(1, 1000), shown.mid(1));
    for (int offset = 0; offset <= shown.size(); ++offset) {
        // -2 is neither a valid offset nor the -1 that means no run, so an output left unwritten
        // shows. An empty text still gets one pass, at offset 0, expecting the run 0 to 0.
        int start = -2, end = -2;
        QCOMPARE(t->attributes(offset, &start, &end), QString());
        QCOMPARE(std::pair(start, end), std::pair(0, int(shown.size())));
    }
    int start = 0, end = 0;
    t->attributes(int(shown.size()) + 1, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(-1, -1));
    QCOMPARE(r->state().passwordEdit, echo != QLineEdit::Normal);
}

void TestLineEditInterface::editsAsTyping_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("expected");
    QTest::newRow("insert") << false << Act([](auto r) { editable(r)->insertText(1, "5"); })
                            << "15000";
    QTest::newRow("insert at the end")
        << false << Act([](auto r) { editable(r)->insertText(4, "0"); }) << "10000";
    // The end is exclusive: characters 1 and 2 of "1000" go, leaving "10".
    QTest::newRow("delete") << false << Act([](auto r) { editable(r)->deleteText(1, 3); }) << "10";
    // The new text is exactly the maximum of 10 characters, so it fits only if the old four are
    // gone before it is inserted.
    QTest::newRow("replace") << false
                             << Act([](auto r) { editable(r)->replaceText(0, 4, "2000000001"); })
                             << "2000000001";
    QTest::newRow("past the end: up to it")
        << false << Act([](auto r) { editable(r)->replaceText(2, 99, "x"); }) << "10x";
    QTest::newRow("the value set")
        << false << Act([](auto r) { r->setText(QAccessible::Value, "7"); }) << "7";
    // Four characters plus seven would be 11; the limit of 10 cuts the last nine.
    QTest::newRow("maximum length holds")
        << false << Act([](auto r) { editable(r)->insertText(4, "9999999"); }) << "1000999999";
    QTest::newRow("read-only: insert refused")
        << true << Act([](auto r) { editable(r)->insertText(0, "5"); }) << "1000";
    QTest::newRow("read-only: the value refused")
        << true << Act([](auto r) { r->setText(QAccessible::Value, "7"); }) << "1000";
}

// An edit goes through the box as typing does: the box's own limits hold, and it is undone as
// one step.
void TestLineEditInterface::editsAsTyping() {
    QFETCH(bool, readOnly);
    QFETCH(Act, act);
    QFETCH(QString, expected);
    edit_->setText("1000");
    edit_->setMaxLength(10);
    edit_->setReadOnly(readOnly);
    QCOMPARE(reader()->state().readOnly, readOnly);
    QCOMPARE(reader()->state().editable, !readOnly);
    act(reader());
    QCOMPARE(edit_->text(), expected);
    QCOMPARE(reader()->text(QAccessible::Value), expected);
    if (readOnly) return;
    // setText() cleared the undo history, so the edit under test is the only step. A replacement
    // made as two steps would fail here: "10x" would go back to "10", not to "1000".
    edit_->undo();
    QCOMPARE(edit_->text(), QString("1000"));
}

void TestLineEditInterface::caretAndSelection() {
    edit_->setText("2000000001");
    QAccessibleTextInterface* t = reader()->textInterface();
    t->setCursorPosition(3);
    QCOMPARE(edit_->cursorPosition(), 3);
    QCOMPARE(t->cursorPosition(), 3);
    QCOMPARE(t->selectionCount(), 0);
    t->setSelection(0, 1, 4);
    QCOMPARE(edit_->selectedText(), QString("000"));
    QCOMPARE(t->selectionCount(), 1);
    int start = -1, end = -1;
    t->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(1, 4));
    // An index without a selection must overwrite both outputs with 0, not leave the 1 and 4 from
    // the call before.
    t->selection(1, &start, &end); // a line edit has one selection
    QCOMPARE(std::pair(start, end), std::pair(0, 0));
    t->removeSelection(0);
    QVERIFY(!edit_->hasSelectedText());
    t->addSelection(8, 10);
    QCOMPARE(edit_->selectedText(), QString("01"));
}

void TestLineEditInterface::charactersWhereDrawn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<int>("caret");
    QTest::newRow("a value") << "2000000001" << Qt::Alignment(Qt::AlignLeft) << 0;
    QTest::newRow("right-aligned") << "5000" << Qt::Alignment(Qt::AlignRight) << 0;
    QTest::newRow("scrolled to its end")
        << "2000000001200000000120000000012000000001" << Qt::Alignment(Qt::AlignLeft) << 40;
}

// Each character's box is where the box draws it, as wide as the font draws it, left of the
// next; the point in its middle is its offset. The caret's own place tells where a character
// starts.
void TestLineEditInterface::charactersWhereDrawn() {
    QFETCH(QString, text);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(int, caret);
    edit_->setAlignment(alignment);
    edit_->setText(text);
    edit_->setCursorPosition(caret);
    // repaint() draws before it returns, while update() would only queue it, and the rectangles
    // below would be read at the old scroll position.
    edit_->repaint(); // the box places its text as it draws it
    QAccessibleTextInterface* t = reader()->textInterface();
    const QPoint origin = edit_->mapToGlobal(QPoint(0, 0));
    const QFontMetrics metrics = edit_->fontMetrics();
    QRect previous;
    for (int offset = 0; offset < text.size(); ++offset) {
        const QRect rect = t->characterRect(offset).translated(-origin);
        QCOMPARE(rect.width(), metrics.horizontalAdvance(text.at(offset)));
        // QRect::right() is left + width - 1, so boxes that touch give 0: one from 0 to 7, the
        // next from 8. One pixel of slack allows for rounding of text positions.
        if (!previous.isNull()) QVERIFY(qAbs(rect.left() - previous.right() - 1) <= 1);
        previous = rect;
        // Characters scrolled out of view have no point inside the edit to hit, so only visible
        // ones are looked up.
        if (edit_->rect().contains(rect.center()))
            QCOMPARE(t->offsetAtPoint(origin + rect.center()), offset);
    }
    // The caret at a character spans its start.
    const int at = qMin(caret, int(text.size()) - 1);
    // No character starts at the end of the text, so a caret at 40 moves to 39, the last
    // character; in the other rows it stays at 0.
    edit_->setCursorPosition(at);
    const QRect caretRect = edit_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect rect = t->characterRect(at).translated(-origin);
    QVERIFY2(
        rect.left() >= caretRect.left() && rect.left() <= caretRect.right(),
        qPrintable(QString("character at %1, caret at %2").arg(rect.left()).arg(caretRect.left())));
    QVERIFY(caretRect.top() <= rect.top() && rect.bottom() <= caretRect.bottom());
    if (caret > 0) // scrolled: the first character is out of the box on its left
        QVERIFY(t->characterRect(0).translated(-origin).right() < 0);
    else if (alignment & Qt::AlignRight)
        QVERIFY(t->characterRect(int(text.size()) - 1).translated(-origin).left() >
                edit_->width() / 2);
    // The end offset is valid for a caret but has no character, hence an empty rectangle; likewise
    // a point left of the edit has no offset.
    QCOMPARE(t->characterRect(int(text.size())), QRect());
    QCOMPARE(t->offsetAtPoint(origin + QPoint(-5, 10)), -1);
}

// Qt reads a spin box's value through the spin box; its line edit gets no interface of ours.
void TestLineEditInterface::spinBoxKeepsItsOwn() {
    QSpinBox spin;
    auto* inner = spin.findChild<QLineEdit*>();
    QVERIFY(inner);
    QVERIFY(!dynamic_cast<LineEditInterface*>(QAccessible::queryAccessibleInterface(inner)));
    // The plain edit still gets the interface, so the factory is active and the spin box's edit
    // was passed over on purpose.
    QVERIFY(dynamic_cast<LineEditInterface*>(reader()));
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestLineEditInterface)
#include "tst_lineeditinterface.moc"
