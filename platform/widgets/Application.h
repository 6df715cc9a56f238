#pragma once

#include <functional>
#include <QString>

class QWidget;

// What the program keeps application-wide: its title and its help file.
namespace Application {

// Font substitutions and the Japanese texts of Qt's own dialogs. Call once after the
// QApplication exists.
void Initialize();

// What main returns once the program's own objects are gone, the QApplication still there.
// Under Wayland the process ends here with CODE instead: Qt 6.4's teardown of its display
// connection can hang for good (an event thread told to quit just as it was woken to read
// leaves its read prepared, and the join of the other waits on it), and a process left so
// would hold the program's lock. Nothing of that teardown is needed: the compositor frees
// what the connection held when it closes.
int Finish(int code);

// Runs BUILD, which builds the window from its form. Each font the form sets names, as it is
// set, the installed family that draws its face, so that the font system finds it at once
// instead of searching for a substitute, followed by the designed face where that is
// installed; and it gets the character height in pixels that PIXELS gives for its widget,
// which a form file cannot say.
void BuildWithInstalledFaces(QWidget* window, const std::function<void()>& build,
                             const std::function<int(const QWidget*)>& pixels);

// The executable's name by the title rule; captions the program's message boxes.
QString Title();

void SetHelpFile(const QString& path);
QString HelpFile();
// Shows the help file at the topic with this context number.
void HelpContext(int context);

} // namespace Application
