/*
 * Looks up a form's child widgets once by object name and keeps them as typed pointers, so that a
 * test can read and drive them directly. Each struct's constructor fills its members through
 * FindControl, which ends the test program when a name is not found. The structs own nothing, so
 * the form must outlive them.
 */
#pragma once

// The editor window's controls, as a test reaches them: by their designer names, which the
// program keeps stable. The form's generated Ui object stays private to it.

#include "forms/Aboutman.h"
#include "platform/widgets/Controls.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// findChild searches the whole tree of children and matches on type as well as name, so a control
// whose class has changed counts as missing too. qFatal ends the process, which is why callers use
// the result without a null check.
template <class T> T* FindControl(QWidget* form, const char* name) {
    T* control = form->findChild<T*>(QLatin1String(name));
    if (!control) qFatal("the form has no %s", name);
    return control;
}

// The lookup runs once, at construction: a control deleted or rebuilt afterwards leaves its
// pointer here dangling.
struct Form1Controls {
    explicit Form1Controls(QWidget* form)
        : Button1(find<QPushButton>(form, "Button1")), Button2(find<QPushButton>(form, "Button2")),
          Button3(find<QPushButton>(form, "Button3")), Button4(find<QPushButton>(form, "Button4")),
          Button5(find<QPushButton>(form, "Button5")), Button6(find<QPushButton>(form, "Button6")),
          Edit1(find<QLineEdit>(form, "Edit1")), Edit2(find<QLineEdit>(form, "Edit2")),
          Label1(find<QLabel>(form, "Label1")), Label2(find<QLabel>(form, "Label2")),
          TabControl1(find<TTabControl>(form, "TabControl1")),
          StatusBar1(find<TStatusBar>(form, "StatusBar1")) {}
    explicit Form1Controls(QWidget& form) : Form1Controls(&form) {}

    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
    QLineEdit *Edit1, *Edit2;
    QLabel *Label1, *Label2;
    TTabControl* TabControl1;
    TStatusBar* StatusBar1;

private:
    template <class T> static T* find(QWidget* form, const char* name) {
        return FindControl<T>(form, name);
    }
};

// The About dialog's controls, the same way.
struct AboutControls {
    explicit AboutControls(QWidget* dialog)
        : Panel1(FindControl<QFrame>(dialog, "Panel1")),
          imgBack(FindControl<QLabel>(dialog, "imgBack")),
          Image2(FindControl<QLabel>(dialog, "Image2")),
          Label1(FindControl<QLabel>(dialog, "Label1")),
          pbxView(FindControl<TImage>(dialog, "pbxView")),
          Button1(FindControl<QPushButton>(dialog, "Button1")),
          Memo1(FindControl<QPlainTextEdit>(dialog, "Memo1")) {}
    explicit AboutControls(QWidget& dialog) : AboutControls(&dialog) {}

    QFrame* Panel1;
    QLabel *imgBack, *Image2, *Label1;
    TImage* pbxView;
    QPushButton* Button1;
    QPlainTextEdit* Memo1;
};
