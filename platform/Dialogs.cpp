/*
 * Shows application-modal message boxes and blocks until the user answers. prepare gives each box
 * its caption, text, icon and modality; the caller then adds the buttons and runs it. Only
 * MessageBox reports an answer, as an ID constant.
 */
#include "Dialogs.h"

#include "Application.h"
#include "Exception.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QString okText() {
    return QStringLiteral("OK");
}

void prepare(QMessageBox& box, const QString& caption, const QString& text,
             QMessageBox::Icon icon) {
    box.setWindowTitle(caption);
    box.setText(text);
    // Markup in a message or file name appears literally instead of being rendered.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(icon);
    box.setWindowModality(Qt::ApplicationModal);
}

} // namespace

void ShowMessage(const QString& text) {
    QMessageBox box;
    prepare(box, Application::Title(), text, QMessageBox::NoIcon);
    box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
    box.exec();
}

int MessageBox(const QString& text, const QString& caption, int flags) {
    // Becomes null if that window is destroyed while the box runs, hence the test before
    // reactivating it.
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (flags & MB_ICONINFORMATION)
        icon = QMessageBox::Information;
    else if (flags & MB_ICONQUESTION)
        icon = QMessageBox::Question;
    else if (flags & MB_ICONSTOP)
        icon = QMessageBox::Critical;
    prepare(box, caption, text, icon);
    int result = IDOK;
    // The low four bits select the buttons; anything but MB_YESNO gets a lone OK and returns IDOK
    // however the box is closed.
    if ((flags & 0xf) == MB_YESNO) {
        QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.exec();
        // Closing the box without choosing yes counts as IDNO.
        result = box.clickedButton() == yes ? IDYES : IDNO;
        Q_UNUSED(no);
    } else {
        box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
        box.exec();
    }
    if (active) active->activateWindow();
    return result;
}

void ShowException(const Exception& e) {
    QMessageBox box;
    // The full stop is added here, so "Disk full" shows as "Disk full.".
    prepare(box, Application::Title(), e.Message() + QStringLiteral("."), QMessageBox::Critical);
    box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
    box.exec();
}
