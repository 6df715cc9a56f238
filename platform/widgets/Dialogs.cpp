/*
 * Builds message boxes on the stack, fills them through prepare and blocks in exec() until the
 * user closes them. ShowMessage and ShowException go through showOk, which adds a single button
 * and reports nothing back. MessageBox decodes its flags into an icon, a set of buttons and a
 * default button, then translates the button clicked into a result code.
 */
#include "platform/widgets/Dialogs.h"

#include "platform/core/Exception.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {

QString okText() {
    return QStringLiteral("OK");
}

void prepare(QMessageBox& box, const QString& caption, const QString& text,
             QMessageBox::Icon icon) {
    box.setWindowTitle(caption);
    box.setText(text);
    // Without this Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(icon);
    box.setWindowModality(Qt::ApplicationModal);
    // A screen reader hears the icon's meaning, and nothing of a box without one.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        switch (icon) {
        case QMessageBox::Information:
            label->setAccessibleName(QStringLiteral("情報"));
            break;
        case QMessageBox::Question:
            label->setAccessibleName(QStringLiteral("確認"));
            break;
        case QMessageBox::Warning:
            label->setAccessibleName(QStringLiteral("警告"));
            break;
        case QMessageBox::Critical:
            label->setAccessibleName(QStringLiteral("エラー"));
            break;
        default:
            label->hide();
            break;
        }
    }
}

// A box captioned with the application's title, with one "OK".
void showOk(const QString& text, QMessageBox::Icon icon) {
    QMessageBox box;
    prepare(box, Application::Title(), text, icon);
    box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
    box.exec();
}

} // namespace

void ShowMessage(const QString& text) {
    showOk(text, QMessageBox::NoIcon);
}

int MessageBox(const QString& text, const QString& caption, int flags) {
    // Read before the box opens, since the box itself becomes the active window. exec() runs an
    // event loop in which that window may be deleted; the QPointer then turns null and the
    // activation below is skipped.
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The mask keeps one digit of the flags: 0x124 & 0xf0 is 0x20, the question icon. An unlisted
    // value leaves the box without an icon.
    switch (flags & MB_ICONMASK) {
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    default:
        break;
    }
    prepare(box, caption, text, icon);
    // Stays the result for every button set but MB_YESNO, however the box is closed.
    int result = IDOK;
    if ((flags & 0xf) == MB_YESNO) {
        QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
        // With flags 0x124 the bit 0x100 is set, so Enter chooses "no".
        box.setDefaultButton(flags & MB_DEFBUTTON2 ? no : yes);
        box.exec();
        // Closing the box in any way other than through "yes" counts as IDNO.
        result = box.clickedButton() == yes ? IDYES : IDNO;
    } else {
        box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
        box.exec();
    }
    if (active) active->activateWindow();
    return result;
}

void ShowException(const Exception& e) {
    showOk(e.Message() + QStringLiteral("."), QMessageBox::Critical);
}
