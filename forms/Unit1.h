#pragma once

#include "components/SaveRecord.h"

#include <memory>
#include <QObject>
#include <QString>
#include <QWidget>

namespace Ui {
class TForm1;
}
class QLineEdit;
class QPushButton;
class TEditingSession;
class TOpenDialog;
class TFormFrame;

// The editor window: opens a save file, shows its two fields, checks what is typed, clears,
// writes the file back after a backup copy, and leaves after a question. The editing itself is
// the session's; the window shows it and asks the user what the session asks.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TOpenDialog* OpenDialog1;
    TEditingSession* Session1;
    TFormFrame* Frame;

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Edit1Exit(QObject* Sender);
    void Edit2Exit(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    // A file dropped on the window opens as if chosen in the open dialog, once what was typed
    // and not written is given up (asked).
    void FormDragDrop(QObject* Sender, const QString& file);
    // Opens a file named at start-up as a drop of it does, once the window is on the screen.
    void OpenWhenShown(const QString& given);
    // A later start of the program: the window comes to the front, and the file it was given,
    // if any, opens as a drop of it does, once no dialog or box is up.
    void OpenHandedOver(const QString& file);

    void ShowFields();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void openChosen(const QString& chosen);
    void showLoaded(const QString& file);
    bool dragFilter(QEvent* event);
    QLineEdit* editOf(const SaveField& field) const;
    void checkField(QLineEdit* edit, const SaveField& field);
    void pressByKey(QPushButton* button);
    bool typedUnwritten() const;
    void openHandedOverWhenFree();

    QString startFile_;
    QString handedOver_; // waits for the dialog or box that is up
    // Whether the exit check that ran last refused the box's text.
    bool exitRefused_ = false;

    std::unique_ptr<Ui::TForm1> ui;
};
