#pragma once

#include <QString>

class Exception;

// The three kinds of message box the program shows, all real QMessageBoxes, modal to the
// whole application.
enum : int {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xf0,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDYES = 6, IDNO = 7 };

// The text, no icon, one "OK" button, centred on the screen, captioned with the title.
void ShowMessage(const QString& text);

// Caption, buttons and icon as asked; afterwards the window that was active before is made
// active again. Returns the button pressed (IDOK, IDYES, IDNO).
int MessageBox(const QString& text, const QString& caption, int flags);

// The exception's message followed by ".", the stop icon, "OK", the title as caption.
void ShowException(const Exception& e);
