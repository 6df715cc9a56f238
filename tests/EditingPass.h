#pragma once

// One editing pass through the real editor window, as a user makes it: open FILE through the
// open dialog, type both fields, press Write, answer every box with its first button, and,
// when asked, close the window as a user does (which stores its placement). beforeWrite runs
// once the open is done. Returns the texts of the boxes shown.
// For a name the dialog does not give back (a folder, say), the user cancels the dialog when
// it stays open: OpenAnswer::ChooseOrCancel.

#include "FormControls.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"

#include <functional>

enum class OpenAnswer { Choose, ChooseOrCancel };

inline QStringList EditingPass(const QString& file, const QString& funds, const QString& population,
                               const std::function<void()>& beforeWrite = {},
                               bool closeAfter = false, OpenAnswer answer = OpenAnswer::Choose) {
    ModalDriver driver;
    TForm1 form;
    form.show();
    const Form1Controls controls(form);
    if (answer == OpenAnswer::ChooseOrCancel)
        driver.chooseFileOrCancel(file);
    else
        driver.chooseFile(file);
    controls.Button1->click();
    if (controls.Button3->isEnabled()) {
        controls.Edit1->setText(funds);
        controls.Edit2->setText(population);
    }
    if (beforeWrite) beforeWrite();
    if (controls.Button3->isEnabled()) controls.Button3->click();
    if (closeAfter) form.close();
    QStringList texts;
    for (const SeenBox& box : driver.seen)
        if (box.kind == QLatin1String("box")) texts << box.text;
    return texts;
}
