#pragma once

#include <QString>

class QWidget;

// What the program keeps application-wide: its title and its help file.
namespace Application {

// Font substitutions and the Japanese texts of Qt's own dialogs. Call once after the
// QApplication exists.
void Initialize();

// The executable's name by the title rule; captions the program's message boxes.
QString Title();

void SetHelpFile(const QString& path);
QString HelpFile();
// Shows the help file at the topic with this context number.
void HelpContext(int context);

} // namespace Application
